#include "pdf_text_selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfSelection>

#include <algorithm>
#include <cmath>
#include <utility>

const QString PdfTextSelection::noTextNotice = QStringLiteral(
    "Esta página es una imagen (un documento escaneado): no tiene texto que seleccionar.");

PdfTextSelection::PdfTextSelection(QObject *parent)
    : QObject(parent),
      m_cancel(std::make_shared<std::atomic_bool>(false))
{}

PdfTextSelection::~PdfTextSelection()
{
    *m_cancel = true;
}

QObject *PdfTextSelection::document() const
{
    return m_renderer.data();
}

void PdfTextSelection::setDocument(QObject *document)
{
    auto *renderer = qobject_cast<PdfTileRenderer *>(document);
    if (renderer == m_renderer)
        return;
    clear();
    m_renderer = renderer;
    emit documentChanged();
}

void PdfTextSelection::select(int page, QPointF from, QPointF to)
{
    send({page, Ask::Kind::Between, from, to});
}

void PdfTextSelection::selectAll(int page)
{
    send({page, Ask::Kind::All, {}, {}});
}

void PdfTextSelection::selectLineAt(int page, QPointF at)
{
    send({page, Ask::Kind::LineAt, at, at});
}

QPdfSelection PdfTextSelection::read(QPdfDocument &document, const Ask &ask)
{
    switch (ask.kind) {
    case Ask::Kind::All:
        return document.getAllText(ask.page);
    case Ask::Kind::LineAt:
        // The page's runs of text are its lines (or parts of them): the one under the point, end to end.
        for (const QPolygonF &run : document.getAllText(ask.page).bounds()) {
            const QRectF line = run.boundingRect();
            if (line.adjusted(-2, -2, 2, 2).contains(ask.from))
                return document.getSelection(ask.page, QPointF(line.left() + 0.5, line.center().y()),
                                             QPointF(line.right() - 0.5, line.center().y()));
        }
        return document.getSelectionAtIndex(ask.page, 0, 0); // nothing
    case Ask::Kind::Between:
        break;
    }
    // A drag starts and ends where the user likes, in a margin or between lines: each end is taken
    // to the text nearest it in reading order, as desktop viewers do.
    QList<QRectF> runs;
    for (const QPolygonF &run : document.getAllText(ask.page).bounds())
        runs.append(run.boundingRect());
    QPointF from = ask.from;
    QPointF to = ask.to;
    if (to.y() < from.y() - kLineSlack || (std::abs(to.y() - from.y()) <= kLineSlack && to.x() < from.x()))
        std::swap(from, to); // dragged backwards
    return document.getSelection(ask.page, snapStart(runs, from), snapEnd(runs, to));
}

QPointF PdfTextSelection::snapStart(const QList<QRectF> &runs, QPointF point)
{
    for (const QRectF &run : runs) {
        const bool onLine = point.y() >= run.top() - kLineSlack && point.y() <= run.bottom() + kLineSlack;
        if (onLine && point.x() <= run.right())
            return QPointF(std::max(point.x(), run.left() + 0.5), run.center().y());
        if (run.top() > point.y())
            return QPointF(run.left() + 0.5, run.center().y());
    }
    return point;
}

QPointF PdfTextSelection::snapEnd(const QList<QRectF> &runs, QPointF point)
{
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        const bool onLine = point.y() >= run->top() - kLineSlack && point.y() <= run->bottom() + kLineSlack;
        if (onLine && point.x() >= run->left())
            return QPointF(std::min(point.x(), run->right() - 0.5), run->center().y());
        if (run->bottom() < point.y())
            return QPointF(run->right() - 0.5, run->center().y());
    }
    return point;
}

void PdfTextSelection::clear()
{
    ++m_generation;
    m_waiting.reset();
    const int page = m_page;
    m_page = -1;
    m_text.clear();
    m_marks.clear();
    setNotice(QString());
    if (page >= 0)
        emit marksChanged(page);
    emit selectionChanged();
}

bool PdfTextSelection::copy()
{
    if (m_text.isEmpty())
        return false;
    QString text = m_text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void PdfTextSelection::send(const Ask &ask)
{
    if (!m_renderer || ask.page < 0 || ask.page >= m_renderer->pageCount())
        return;
    if (m_underWay) {
        m_waiting = ask; // a drag moves faster than selections are read: the latest point counts
        return;
    }
    m_underWay = true;
    QPointer<PdfTextSelection> self(this);
    m_renderer->runOnWorker(m_cancel, [self, ask, generation = m_generation](QPdfDocument &document) {
        const QPdfSelection selection = read(document, ask);
        QList<QRectF> marks;
        for (const QPolygonF &polygon : selection.bounds())
            marks.append(polygon.boundingRect());
        const bool pageHasText = !selection.text().isEmpty()
            || !document.getAllText(ask.page).text().trimmed().isEmpty();
        QMetaObject::invokeMethod(
            self,
            [self, generation, ask, text = selection.text(), marks, pageHasText]() {
                if (self)
                    self->arrived(generation, ask, text, marks, pageHasText);
            },
            Qt::QueuedConnection);
    });
}

void PdfTextSelection::arrived(int generation, const Ask &ask, const QString &text, const QList<QRectF> &marks,
                               bool pageHasText)
{
    m_underWay = false;
    if (generation == m_generation) {
        const int before = m_page;
        m_page = text.isEmpty() ? -1 : ask.page;
        m_text = text;
        m_marks = text.isEmpty() ? QList<QRectF>() : marks;
        setNotice(pageHasText ? QString() : noTextNotice);
        if (before >= 0 && before != m_page)
            emit marksChanged(before);
        emit marksChanged(ask.page);
        emit selectionChanged();
    }
    if (m_waiting) {
        const Ask next = *m_waiting;
        m_waiting.reset();
        send(next);
    }
}

void PdfTextSelection::setNotice(const QString &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}
