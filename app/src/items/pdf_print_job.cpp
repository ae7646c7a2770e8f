#include "pdf_print_job.h"

#include "page_turn.h"

#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

PdfPrintJob::PdfPrintJob(QObject *parent) : QObject(parent)
{}

PdfPrintJob::~PdfPrintJob()
{
    if (m_cancel)
        *m_cancel = true;
    if (m_painter)
        m_painter->end();
}

QObject *PdfPrintJob::document() const
{
    return m_renderer.data();
}

void PdfPrintJob::setDocument(QObject *document)
{
    auto *renderer = qobject_cast<PdfTileRenderer *>(document);
    if (renderer == m_renderer)
        return;
    cancel();
    m_renderer = renderer;
    emit documentChanged();
}

void PdfPrintJob::setQuarterTurns(int quarterTurns)
{
    if (quarterTurns == m_quarterTurns)
        return;
    m_quarterTurns = quarterTurns;
    emit quarterTurnsChanged();
}

void PdfPrintJob::setDocumentName(const QString &name)
{
    if (name == m_documentName)
        return;
    m_documentName = name;
    emit documentNameChanged();
}

bool PdfPrintJob::available()
{
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    return false;
#else
    return true;
#endif
}

bool PdfPrintJob::openDialog(int currentPage)
{
    if (!available() || running() || !m_renderer || m_renderer->pageCount() <= 0)
        return false;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(m_documentName);
    QPrintDialog dialog(printer.get());
    dialog.setWindowTitle(QStringLiteral("Imprimir"));
    dialog.setMinMax(1, m_renderer->pageCount());
    dialog.setOptions(
        QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies
        | QAbstractPrintDialog::PrintShowPageSize
        | (currentPage >= 0 ? QAbstractPrintDialog::PrintCurrentPage : QAbstractPrintDialog::PrintDialogOptions()));
    m_currentPage = currentPage;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QList<int> pages = chosenPages(*printer);
    return start(std::move(printer), pages);
}

QList<int> PdfPrintJob::chosenPages(const QPrinter &printer) const
{
    const int pageCount = m_renderer ? m_renderer->pageCount() : 0;
    QList<int> pages;
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        for (int page = std::max(1, printer.fromPage()); page <= std::min(pageCount, printer.toPage()); ++page)
            pages.append(page - 1);
        break;
    case QPrinter::CurrentPage:
        if (m_currentPage >= 0 && m_currentPage < pageCount)
            pages.append(m_currentPage);
        break;
    default:
        for (int page = 0; page < pageCount; ++page)
            pages.append(page);
        break;
    }
    // A printer that makes the copies itself gets each page once.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    QList<int> all;
    if (printer.collateCopies()) {
        for (int copy = 0; copy < copies; ++copy)
            all += pages;
    } else {
        for (const int page : std::as_const(pages))
            all += QList<int>(copies, page);
    }
    return all;
}

bool PdfPrintJob::start(std::unique_ptr<QPrinter> printer, const QList<int> &pages)
{
    if (running() || !m_renderer || !printer || pages.isEmpty())
        return false;
    for (const int page : pages) {
        if (page < 0 || page >= m_renderer->pageCount())
            return false;
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(printer.get()))
        return false;
    m_printer = std::move(printer);
    m_painter = std::move(painter);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    m_pages = pages;
    m_done = 0;
    emit runningChanged();
    emit progressChanged();
    startPage();
    return true;
}

void PdfPrintJob::startPage()
{
    // The page fills the paper's printable part as far as it fits, centred, at the drawing's
    // resolution (the printer's up to kMaxDpi).
    const QSizeF points = PageTurn::turnedSize(m_renderer->pageSize(m_pages.at(m_done)), m_quarterTurns);
    const QRect paper(QPoint(0, 0), m_printer->pageLayout().paintRectPixels(m_printer->resolution()).size());
    const qreal fit = std::min(paper.width() / points.width(), paper.height() / points.height());
    const QSize target(std::max(1, qRound(points.width() * fit)), std::max(1, qRound(points.height() * fit)));
    m_target = QRect(QPoint((paper.width() - target.width()) / 2, (paper.height() - target.height()) / 2), target);
    const qreal drawing = std::min(1.0, qreal(kMaxDpi) / m_printer->resolution());
    m_pagePixels = QSize(std::max(1, qRound(target.width() * drawing)), std::max(1, qRound(target.height() * drawing)));
    m_bandTop = 0;
    printBand();
}

void PdfPrintJob::printBand()
{
    const QRect band(0, m_bandTop, m_pagePixels.width(), std::min(kBandHeight, m_pagePixels.height() - m_bandTop));
    m_renderer->render({m_pages.at(m_done), m_pagePixels, band, m_quarterTurns}, m_cancel, this,
                       [this](const QImage &image) { bandArrived(image); });
}

void PdfPrintJob::bandArrived(const QImage &image)
{
    if (!running())
        return;
    const qreal toPaper = qreal(m_target.height()) / m_pagePixels.height();
    m_painter->drawImage(
        QRectF(m_target.x(), m_target.y() + m_bandTop * toPaper, m_target.width(), image.height() * toPaper), image);
    m_bandTop += image.height();
    if (m_bandTop < m_pagePixels.height()) {
        printBand();
        return;
    }
    ++m_done;
    emit progressChanged();
    if (m_done == int(m_pages.size())) {
        finish(true);
        return;
    }
    if (!m_printer->newPage()) {
        finish(false);
        return;
    }
    startPage();
}

void PdfPrintJob::cancel()
{
    if (!running())
        return;
    m_printer->abort();
    finish(false);
}

void PdfPrintJob::finish(bool complete)
{
    *m_cancel = true;
    m_painter->end();
    m_painter.reset();
    m_printer.reset();
    emit runningChanged();
    emit finished(complete);
}
