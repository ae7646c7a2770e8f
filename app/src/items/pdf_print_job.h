#pragma once
// Printing the document (desktop): the system's print dialog (page range, copies), then the
// chosen pages drawn at the printer's resolution, one page at a time, in bands of tiles drawn by
// the document's worker like the viewer's own (so a page prints as it shows, turned included),
// each band handed to the printer on the UI thread as it comes. A long document shows its progress
// and can be cancelled between two bands.
//
// The resolution is the printer's up to kMaxDpi: beyond it nothing shows on paper, while a page's
// bands grow with the square of it.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "pdf_tile_renderer.h"

#include <memory>

class QPainter;
class QPrinter;

class PdfPrintJob : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The PdfTileRenderer of the document.
    Q_PROPERTY(QObject *document READ document WRITE setDocument NOTIFY documentChanged)
    // The turns the viewer shows the pages with; they print so.
    Q_PROPERTY(int quarterTurns READ quarterTurns WRITE setQuarterTurns NOTIFY quarterTurnsChanged)
    // The name the print queue shows.
    Q_PROPERTY(QString documentName READ documentName WRITE setDocumentName NOTIFY documentNameChanged)
    // False on phones, where sharing reaches the platform's printing.
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Pages printed so far and pages to print (copies included).
    Q_PROPERTY(int pagesDone READ pagesDone NOTIFY progressChanged)
    Q_PROPERTY(int pagesTotal READ pagesTotal NOTIFY progressChanged)

public:
    static constexpr int kMaxDpi = 600;
    static constexpr int kBandHeight = 1024;

    explicit PdfPrintJob(QObject *parent = nullptr);
    ~PdfPrintJob() override;

    QObject *document() const;
    void setDocument(QObject *document);
    int quarterTurns() const { return m_quarterTurns; }
    void setQuarterTurns(int quarterTurns);
    QString documentName() const { return m_documentName; }
    void setDocumentName(const QString &name);
    static bool available();
    bool running() const { return bool(m_printer); }
    int pagesDone() const { return m_done; }
    int pagesTotal() const { return int(m_pages.size()); }

    // Opens the print dialog (its page range preset to the page the user looks at, zero-based,
    // when `currentPage` is given) and prints what the user chose; false when the dialog was
    // cancelled or nothing can be printed.
    Q_INVOKABLE bool openDialog(int currentPage = -1);
    Q_INVOKABLE void cancel();

    // Prints `pages` (zero-based, in this order) to `printer`, which the job takes over; false when
    // it cannot start (no document, a page out of range, a printer that does not open).
    bool start(std::unique_ptr<QPrinter> printer, const QList<int> &pages);
    // The pages the printer's settings ask for, copies included (what the dialog's choices set).
    QList<int> chosenPages(const QPrinter &printer) const;

signals:
    void documentChanged();
    void quarterTurnsChanged();
    void documentNameChanged();
    void runningChanged();
    void progressChanged();
    // The job ended; `complete` is false when it was cancelled or failed.
    void finished(bool complete);

private:
    void startPage();
    void printBand();
    void bandArrived(const QImage &image);
    void finish(bool complete);

    QPointer<PdfTileRenderer> m_renderer;
    int m_quarterTurns = 0;
    QString m_documentName;
    int m_currentPage = -1; // the one the dialog's "current page" prints
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    PdfTileRenderer::Cancel m_cancel;
    QList<int> m_pages;
    int m_done = 0;
    // The page under way: its size in printer pixels, where it goes on the paper, the next band.
    QSize m_pagePixels;
    QRect m_target;
    int m_bandTop = 0;
};
