#pragma once
// One page of a document, drawn at the item's size.
//
// Pages are drawn here rather than through the Qt Quick PDF views: those render on the shared
// image reader thread from a file object that belongs to their document, and nothing keeps that
// document alive while a render is still queued or running, so leaving the viewer could destroy
// it under the reader thread. Here a page is drawn while the scene graph synchronises with the
// GUI thread (the GUI thread is blocked then), so the document cannot go away during a render.

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class QPdfDocument;

class PdfPageItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The QPdfDocument to draw from (a QObject to keep the QML type list free of Qt PDF types).
    Q_PROPERTY(QObject *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)

public:
    explicit PdfPageItem(QQuickItem *parent = nullptr);

    QObject *document() const;
    void setDocument(QObject *document);
    int page() const { return m_page; }
    void setPage(int page);

    void paint(QPainter *painter) override;

signals:
    void documentChanged();
    void pageChanged();

private:
    // The implicit size is the page's size in points: the view keeps its proportions.
    void pageSizeChanged();

    QPointer<QPdfDocument> m_document;
    int m_page = 0;
    QImage m_rendered; // the last drawing, kept while the item keeps its size
};
