#pragma once
// One page of a document, shown at the item's size but drawn only where it can be seen.
//
// A page magnified to several screen widths would take hundreds of megabytes as one image, and
// drawing it would stop the screen for a long moment. So the page is cut into tiles of at most
// kTileSize device pixels, and only the tiles that meet the visible part of the page (inside the
// nearest Flickable, the page view) are drawn, at the window's device pixels, by the document's
// PdfTileRenderer on its worker. Tiles that scroll out of sight are let go; a page out of sight
// holds nothing. A small picture of the whole page shows under the tiles until they come.
//
// While the size changes (a pinch, Ctrl+wheel) the tiles already there are stretched to the new
// size; new ones are drawn once the size has rested for kSettleMs.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "pdf_tile_renderer.h"

class QSGImageNode;

class PdfPageItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // The PdfTileRenderer of the document (a QObject to keep the QML type list short).
    Q_PROPERTY(QObject *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    // True once every tile the visible part needs is there at the current size (tests, benchmarks).
    Q_PROPERTY(bool upToDate READ upToDate NOTIFY upToDateChanged)
    // Bytes of the pictures the item holds (tests, benchmarks).
    Q_PROPERTY(qint64 heldBytes READ heldBytes NOTIFY upToDateChanged)
    // The page turned by this many quarter turns clockwise (0 to 3).
    Q_PROPERTY(int quarterTurns READ quarterTurns WRITE setQuarterTurns NOTIFY quarterTurnsChanged)
    // Marks drawn over the tiles: the matches of a PdfFindModel (the current one apart) and the
    // text of a PdfTextSelection, each on the page where they are.
    Q_PROPERTY(QObject *findModel READ findModel WRITE setFindModel NOTIFY findModelChanged)
    Q_PROPERTY(QObject *selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // Marks drawn now (tests).
    Q_PROPERTY(int markCount READ markCount NOTIFY marksDrawn)

public:
    static constexpr int kTileSize = 1024;
    static constexpr int kSettleMs = 120;
    // Width in device pixels of the small picture of the whole page.
    static constexpr int kPreviewWidth = 160;
    // Colours of the marks, over the page (translucent: the text shows through).
    static const QColor matchColor;
    static const QColor currentMatchColor;
    static const QColor selectionColor;

    explicit PdfPageItem(QQuickItem *parent = nullptr);
    ~PdfPageItem() override;

    QObject *document() const;
    void setDocument(QObject *document);
    int page() const { return m_page; }
    void setPage(int page);
    bool upToDate() const { return m_upToDate; }
    qint64 heldBytes() const;
    int quarterTurns() const { return m_quarterTurns; }
    void setQuarterTurns(int quarterTurns);
    QObject *findModel() const;
    void setFindModel(QObject *model);
    QObject *selection() const;
    void setSelection(QObject *selection);
    int markCount() const { return int(m_marks.size()); }

    // A point of the item, in the upright page's points (where a drag selects text), and a
    // rectangle of the upright page in the item (where a match shows).
    Q_INVOKABLE QPointF toPagePoint(QPointF itemPoint) const;
    Q_INVOKABLE QRectF fromPageRect(QRectF pageRect) const;

signals:
    void documentChanged();
    void pageChanged();
    void upToDateChanged();
    void quarterTurnsChanged();
    void findModelChanged();
    void selectionChanged();
    void marksDrawn();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private slots:
    void viewportChanged();

private:
    // A tile: its column and row at a scale (device pixels per point, in thousandths).
    struct Key
    {
        int scale;
        int column;
        int row;
        bool operator==(const Key &other) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.scale, key.column, key.row); }

    struct Tile
    {
        QRect rect;         // in the pixels of the page drawn at the tile's scale
        QImage image;       // until the scene graph has taken it
        qint64 bytes = 0;   // what the picture holds, here or in the scene graph
        bool shown = false; // the scene graph has its node
    };

    struct Mark
    {
        QRectF rect; // in the upright page's points
        QColor color;
    };

    // The page's size in points as it shows (turned); empty without a document.
    QSizeF pagePoints() const;
    QSizeF uprightPoints() const;
    void marksChanged(int page);
    void updateMarks();
    // Scene graph: the marks' nodes at the item's present size.
    void placeMarks();
    // Device pixels per point the item needs now.
    qreal wantedScale() const;
    // The part of the item that can be seen, in item coordinates.
    QRectF visiblePart() const;
    void watchViewport();
    void pageSizeChanged();
    void dropAll();
    void requestPreview();
    void tileArrived(const Key &key, const QRect &rect, const QImage &image);
    void setUpToDate(bool upToDate);

    QPointer<PdfTileRenderer> m_renderer;
    int m_page = 0;
    QPointer<QQuickItem> m_viewport;
    QList<QMetaObject::Connection> m_viewportWatch;

    int m_scale = 0; // the scale new tiles are drawn at (thousandths); 0 before the first
    QTimer m_settle;
    QHash<Key, Tile> m_tiles;
    QHash<Key, PdfTileRenderer::Cancel> m_pending;
    QHash<Key, QSGImageNode *> m_nodes; // touched only while the scene graph synchronises
    QImage m_preview;
    qint64 m_previewBytes = 0;
    bool m_previewShown = false;
    PdfTileRenderer::Cancel m_previewPending;
    QSGImageNode *m_previewNode = nullptr;
    QList<Key> m_dropped; // nodes to remove at the next synchronisation
    bool m_dropPreview = false;
    bool m_upToDate = false;
    qint64 m_notifiedHeld = 0;

    int m_quarterTurns = 0;
    QPointer<QObject> m_findModel;
    QPointer<QObject> m_selection;
    QList<Mark> m_marks;
    QSGNode *m_marksNode = nullptr; // above the tiles
};
