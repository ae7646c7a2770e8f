#pragma once
// A small writer of real PDF files: pages of text lines in the standard Helvetica fonts, with an
// optional rule under the heading. Enough for the demo server's contract documents.

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

struct PdfPage
{
    QString heading;
    QStringList lines;
    QSizeF size{595, 842}; // in points: A4 unless told
    // False: the page is drawn as a scan is, with no text a viewer can find or select.
    bool textLayer = true;
};

// Puts `word` on a line of its own after the lines of each of the given pages (zero-based), so a
// search has known matches at known places.
void placeWord(QList<PdfPage> &pages, const QString &word, const QList<int> &onPages);

// A complete PDF (one page per entry, numbered "Página n de N" at the bottom).
QByteArray writePdf(const QString &documentTitle, const QList<PdfPage> &pages);
