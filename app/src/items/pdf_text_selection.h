#pragma once
// The text the user selected on a page (by dragging, by press-and-hold on touch, or all of it
// with Ctrl+A), and its copy to the clipboard.
//
// Selections are read on the document's worker (PdfTileRenderer::runOnWorker); while the pointer
// drags, only the latest point asked for is read once the one under way is in, so a fast drag
// never queues work behind the tiles. A page without a text layer (a scanned page, an image)
// selects nothing and says so in `notice`.

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "pdf_tile_renderer.h"

#include <optional>

class QPdfDocument;
class QPdfSelection;

class PdfTextSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The PdfTileRenderer of the document.
    Q_PROPERTY(QObject *document READ document WRITE setDocument NOTIFY documentChanged)
    // The page of the selection, -1 without one.
    Q_PROPERTY(int page READ page NOTIFY selectionChanged)
    Q_PROPERTY(QString text READ text NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    // Why nothing was selected, for the user ("" when there is nothing to say).
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    static const QString noTextNotice;

    explicit PdfTextSelection(QObject *parent = nullptr);
    ~PdfTextSelection() override;

    QObject *document() const;
    void setDocument(QObject *document);
    int page() const { return m_page; }
    QString text() const { return m_text; }
    bool hasSelection() const { return !m_text.isEmpty(); }
    QString notice() const { return m_notice; }
    // Places of the selected text on its page (page points, one rectangle per run of text).
    QList<QRectF> marksOnPage(int page) const { return page == m_page ? m_marks : QList<QRectF>(); }

    // The text between two points of the page, in page points (upright).
    Q_INVOKABLE void select(int page, QPointF from, QPointF to);
    Q_INVOKABLE void selectAll(int page);
    // The line of text under a point (a press-and-hold), in page points.
    Q_INVOKABLE void selectLineAt(int page, QPointF at);
    Q_INVOKABLE void clear();
    // Puts the selected text on the clipboard, lines ending in "\n"; false without a selection.
    Q_INVOKABLE bool copy();

signals:
    void documentChanged();
    void selectionChanged();
    void noticeChanged();
    // The selection of `page` changed (its marks are to be drawn again).
    void marksChanged(int page);

private:
    struct Ask
    {
        enum class Kind { Between, All, LineAt };
        int page = -1;
        Kind kind = Kind::Between;
        QPointF from;
        QPointF to;
    };
    // Worker: what the ask selects.
    static QPdfSelection read(QPdfDocument &document, const Ask &ask);
    // How far above or below a run of text (page points) a point still counts as on its line.
    static constexpr qreal kLineSlack = 2.0;
    // A drag's first and last point, taken to the text nearest them in reading order among the
    // page's runs of text (in reading order, page points).
    static QPointF snapStart(const QList<QRectF> &runs, QPointF point);
    static QPointF snapEnd(const QList<QRectF> &runs, QPointF point);
    void send(const Ask &ask);
    void arrived(int generation, const Ask &ask, const QString &text, const QList<QRectF> &marks, bool pageHasText);
    void setNotice(const QString &notice);

    QPointer<PdfTileRenderer> m_renderer;
    PdfTileRenderer::Cancel m_cancel;
    int m_generation = 0;
    bool m_underWay = false;
    std::optional<Ask> m_waiting;
    int m_page = -1;
    QString m_text;
    QList<QRectF> m_marks;
    QString m_notice;
};
