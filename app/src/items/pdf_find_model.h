#pragma once
// Find in the document: every match of what the user typed, in the whole document, with the one
// the user is on (the current match).
//
// Matching ignores case and accents and takes any run of blanks and line breaks as one blank
// (TextFolding). Pages are searched on the document's worker (PdfTileRenderer::runOnWorker), a few
// at a time between tiles, so typing stays smooth on a long document and tiles keep coming; the
// search starts at `startPage` (the page the user looks at) and wraps round, and the first match
// it finds there becomes the current one. The text of each page is read once per document and
// kept, folded, for the next search (typing a word letter by letter searches it again each time).
//
// Where a match lies on its page is asked for only when the page wants it (its marks are drawn, or
// it is the current one): reading the place of a match costs a page load of its own.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "pdf_tile_renderer.h"
#include "text_folding.h"

#include <memory>
#include <optional>
#include <vector>

class PdfFindModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The PdfTileRenderer of the document.
    Q_PROPERTY(QObject *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Where the next search starts (zero-based page).
    Q_PROPERTY(int startPage READ startPage WRITE setStartPage NOTIFY startPageChanged)
    Q_PROPERTY(int count READ count NOTIFY resultsChanged)
    // True while pages are still being searched.
    Q_PROPERTY(bool searching READ searching NOTIFY resultsChanged)
    // The current match: its position among all (zero-based, in document order), its page, and its
    // place on the page in the page's points (empty until it is known); -1 without one.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY currentChanged)
    Q_PROPERTY(QRectF currentRect READ currentRect NOTIFY currentChanged)
    // "3 de 12", "Sin resultados", "Buscando…", noTextStatus for a document without any text (a
    // scan); empty without a search.
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    // What a screen reader says: the count and the current match's page.
    Q_PROPERTY(QString spokenStatus READ spokenStatus NOTIFY statusChanged)

public:
    // Pages searched by one piece of work on the worker: a tile asked for meanwhile waits at most
    // for these.
    static constexpr int kPagesAtOnce = 4;
    static const QString noTextStatus;

    explicit PdfFindModel(QObject *parent = nullptr);
    ~PdfFindModel() override;

    QObject *document() const;
    void setDocument(QObject *document);
    QString text() const { return m_text; }
    void setText(const QString &text);
    int startPage() const { return m_startPage; }
    void setStartPage(int page);
    int count() const { return m_total; }
    bool searching() const { return m_searched < int(m_pages.size()); }
    int currentIndex() const;
    int currentPage() const { return m_currentPage; }
    QRectF currentRect() const;
    QString statusText() const;
    QString spokenStatus() const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();

    // Places of the matches on the page (page points, one rectangle per line a match covers); empty
    // while not known yet, in which case they are asked for and marksChanged(page) follows.
    QList<QRectF> marksOnPage(int page);
    // Those of the current match, when it is on the page.
    QList<QRectF> currentMarksOnPage(int page) const;

signals:
    void documentChanged();
    void textChanged();
    void startPageChanged();
    void resultsChanged();
    void currentChanged();
    // The current match is another one, or its place became known: the view brings it in sight.
    // (currentChanged also follows pages searched before it, which move only its position.)
    void currentMatchMoved();
    void statusChanged();
    void marksChanged(int page);

private:
    struct PageMatches
    {
        QList<TextFolding::Span> spans;
        QList<QList<QRectF>> rects; // per span, once known
        bool placesAsked = false;
    };
    // Folded text of each page, read on the worker and touched only there.
    using PageTexts = std::vector<std::optional<FoldedText>>;

    void restart();
    void pagesSearched(int generation, const QList<int> &pages, const QList<QList<TextFolding::Span>> &found,
                       int textless);
    void askPlaces(int page);
    void placesRead(int generation, int page, const QList<QList<QRectF>> &rects);
    void setCurrent(int page, int onPage);
    // Moves the current match by `step` (1 or -1) in document order, round the ends.
    void step(int step);

    QPointer<PdfTileRenderer> m_renderer;
    std::shared_ptr<PageTexts> m_texts;
    QString m_text;
    QString m_query; // folded
    int m_startPage = 0;
    int m_generation = 0;
    PdfTileRenderer::Cancel m_cancel;
    std::vector<PageMatches> m_pages;
    int m_searched = 0; // pages searched by the current search
    int m_textless = 0; // of those, pages without any text
    int m_total = 0;
    int m_currentPage = -1;
    int m_currentOnPage = -1;
};
