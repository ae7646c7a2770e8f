#include "pdf_find_model.h"

#include <QPdfDocument>
#include <QPdfSelection>

#include <algorithm>
#include <utility>

const QString PdfFindModel::noTextStatus = QStringLiteral("Sin texto: documento escaneado");

PdfFindModel::PdfFindModel(QObject *parent) : QObject(parent), m_texts(std::make_shared<PageTexts>())
{}

PdfFindModel::~PdfFindModel()
{
    if (m_cancel)
        *m_cancel = true;
}

QObject *PdfFindModel::document() const
{
    return m_renderer.data();
}

void PdfFindModel::setDocument(QObject *document)
{
    auto *renderer = qobject_cast<PdfTileRenderer *>(document);
    if (renderer == m_renderer)
        return;
    m_renderer = renderer;
    // Work under way keeps the texts it fills; this document's are read anew.
    m_texts = std::make_shared<PageTexts>();
    emit documentChanged();
    restart();
}

void PdfFindModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    restart();
}

void PdfFindModel::setStartPage(int page)
{
    if (page == m_startPage)
        return;
    m_startPage = page;
    emit startPageChanged();
}

void PdfFindModel::restart()
{
    if (m_cancel)
        *m_cancel = true;
    m_cancel.reset();
    ++m_generation;
    m_query = TextFolding::foldQuery(m_text);
    m_pages.clear();
    m_searched = 0;
    m_textless = 0;
    m_total = 0;
    m_currentPage = -1;
    m_currentOnPage = -1;
    const int pageCount = m_renderer ? m_renderer->pageCount() : 0;
    if (!m_query.isEmpty() && pageCount > 0) {
        m_pages.resize(pageCount);
        if (m_texts->size() != size_t(pageCount)) // read by the worker only once it has no work of this model
            m_texts = std::make_shared<PageTexts>(pageCount);
        m_cancel = std::make_shared<std::atomic_bool>(false);
        const int first = std::clamp(m_startPage, 0, pageCount - 1);
        QList<int> batch;
        for (int n = 0; n < pageCount; ++n) {
            batch.append((first + n) % pageCount);
            if (batch.size() < kPagesAtOnce && n + 1 < pageCount)
                continue;
            QPointer<PdfFindModel> self(this);
            m_renderer->runOnWorker(m_cancel,
                                    [self, texts = m_texts, query = m_query, generation = m_generation,
                                     pages = batch](QPdfDocument &document) {
                                        QList<QList<TextFolding::Span>> found;
                                        int textless = 0;
                                        for (const int page : pages) {
                                            std::optional<FoldedText> &text = (*texts)[page];
                                            if (!text)
                                                text = TextFolding::fold(document.getAllText(page).text());
                                            found.append(TextFolding::findAll(*text, query));
                                            textless += text->text.trimmed().isEmpty();
                                        }
                                        QMetaObject::invokeMethod(
                                            self,
                                            [self, generation, pages, found, textless]() {
                                                if (self)
                                                    self->pagesSearched(generation, pages, found, textless);
                                            },
                                            Qt::QueuedConnection);
                                    });
            batch.clear();
        }
    }
    emit resultsChanged();
    emit currentChanged();
    emit statusChanged();
    for (int page = 0; page < pageCount; ++page)
        emit marksChanged(page);
}

void PdfFindModel::pagesSearched(int generation, const QList<int> &pages, const QList<QList<TextFolding::Span>> &found,
                                 int textless)
{
    if (generation != m_generation)
        return;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        PageMatches &matches = m_pages[pages.at(i)];
        matches.spans = found.at(i);
        matches.rects = QList<QList<QRectF>>(found.at(i).size());
        m_total += int(found.at(i).size());
        // Pages come in the order searched, from the start page on: the first match found is the
        // one nearest after it.
        if (m_currentPage < 0 && !found.at(i).isEmpty())
            setCurrent(pages.at(i), 0);
    }
    m_searched += int(pages.size());
    m_textless += textless;
    // Pages on show ask where their matches lie.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (!found.at(i).isEmpty())
            emit marksChanged(pages.at(i));
    }
    emit resultsChanged();
    emit currentChanged(); // its position among all moves as pages before it come in
    emit statusChanged();
}

int PdfFindModel::currentIndex() const
{
    if (m_currentPage < 0)
        return -1;
    int before = 0;
    for (int page = 0; page < m_currentPage; ++page)
        before += int(m_pages[page].spans.size());
    return before + m_currentOnPage;
}

QRectF PdfFindModel::currentRect() const
{
    QRectF hull;
    for (const QRectF &rect : currentMarksOnPage(m_currentPage))
        hull = hull.isNull() ? rect : hull.united(rect);
    return hull;
}

QString PdfFindModel::statusText() const
{
    if (m_query.isEmpty())
        return QString();
    if (m_total == 0 && searching())
        return QStringLiteral("Buscando…");
    if (m_total == 0)
        return m_textless == m_searched ? noTextStatus : QStringLiteral("Sin resultados");
    return QStringLiteral("%1 de %2").arg(currentIndex() + 1).arg(m_total);
}

QString PdfFindModel::spokenStatus() const
{
    if (m_query.isEmpty() || m_total == 0)
        return statusText();
    return QStringLiteral("Resultado %1 de %2, página %3").arg(currentIndex() + 1).arg(m_total).arg(m_currentPage + 1);
}

void PdfFindModel::setCurrent(int page, int onPage)
{
    const int previous = m_currentPage;
    m_currentPage = page;
    m_currentOnPage = onPage;
    askPlaces(page);
    if (previous >= 0 && previous != page)
        emit marksChanged(previous);
    emit marksChanged(page);
    emit currentChanged();
    emit currentMatchMoved();
    emit statusChanged();
}

void PdfFindModel::next()
{
    step(1);
}

void PdfFindModel::previous()
{
    step(-1);
}

void PdfFindModel::step(int step)
{
    if (m_total == 0 || m_currentPage < 0)
        return;
    const int pageCount = int(m_pages.size());
    int page = m_currentPage;
    int onPage = m_currentOnPage + step;
    // Pages without matches (or not searched yet) are passed over, round the document's ends.
    while (onPage < 0 || onPage >= m_pages[page].spans.size()) {
        page = (page + step + pageCount) % pageCount;
        onPage = step > 0 ? 0 : int(m_pages[page].spans.size()) - 1;
    }
    setCurrent(page, onPage);
}

QList<QRectF> PdfFindModel::marksOnPage(int page)
{
    QList<QRectF> marks;
    if (page < 0 || page >= int(m_pages.size()))
        return marks;
    askPlaces(page);
    for (const QList<QRectF> &rects : std::as_const(m_pages[page].rects))
        marks += rects;
    return marks;
}

QList<QRectF> PdfFindModel::currentMarksOnPage(int page) const
{
    if (page < 0 || page != m_currentPage)
        return {};
    return m_pages[page].rects.value(m_currentOnPage);
}

void PdfFindModel::askPlaces(int page)
{
    PageMatches &matches = m_pages[page];
    if (matches.placesAsked || matches.spans.isEmpty() || !m_renderer)
        return;
    matches.placesAsked = true;
    QPointer<PdfFindModel> self(this);
    m_renderer->runOnWorker(
        m_cancel, [self, page, spans = matches.spans, generation = m_generation](QPdfDocument &document) {
            QList<QList<QRectF>> rects;
            for (const TextFolding::Span &span : spans) {
                QList<QRectF> lines;
                const QPdfSelection selection = document.getSelectionAtIndex(page, span.start, span.length);
                for (const QPolygonF &polygon : selection.bounds())
                    lines.append(polygon.boundingRect());
                rects.append(lines);
            }
            QMetaObject::invokeMethod(
                self,
                [self, generation, page, rects]() {
                    if (self)
                        self->placesRead(generation, page, rects);
                },
                Qt::QueuedConnection);
        });
}

void PdfFindModel::placesRead(int generation, int page, const QList<QList<QRectF>> &rects)
{
    if (generation != m_generation)
        return;
    m_pages[page].rects = rects;
    emit marksChanged(page);
    if (page == m_currentPage) {
        emit currentChanged();
        emit currentMatchMoved();
    }
}
