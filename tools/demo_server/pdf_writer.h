#pragma once
// A small writer of real PDF files: pages of text lines in the standard Helvetica fonts, with an
// optional rule under the heading. Enough for the demo server's contract documents.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct PdfPage
{
    QString heading;
    QStringList lines;
};

// A complete PDF (A4 pages, one per entry, numbered "Página n de N" at the bottom).
QByteArray writePdf(const QString &documentTitle, const QList<PdfPage> &pages);
