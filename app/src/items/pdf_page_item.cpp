#include "pdf_page_item.h"

#include "page_turn.h"
#include "pdf_find_model.h"
#include "pdf_text_selection.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <QSGTransformNode>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Scales are kept in thousandths of a device pixel per point: steps finer than that change no pixel.
constexpr qreal kScaleUnit = 1000.0;

} // namespace

const QColor PdfPageItem::matchColor = QColor(255, 213, 0, 110);
const QColor PdfPageItem::currentMatchColor = QColor(255, 111, 0, 150);
const QColor PdfPageItem::selectionColor = QColor(33, 150, 243, 90);

PdfPageItem::PdfPageItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &QQuickItem::polish);
}

PdfPageItem::~PdfPageItem()
{
    for (const PdfTileRenderer::Cancel &cancel : std::as_const(m_pending))
        *cancel = true;
    if (m_previewPending)
        *m_previewPending = true;
}

QObject *PdfPageItem::document() const
{
    return m_renderer.data();
}

void PdfPageItem::setDocument(QObject *document)
{
    auto *renderer = qobject_cast<PdfTileRenderer *>(document);
    if (renderer == m_renderer)
        return;
    if (m_renderer)
        disconnect(m_renderer, nullptr, this, nullptr);
    m_renderer = renderer;
    if (renderer)
        connect(renderer, &PdfTileRenderer::pageSizesRead, this, [this](int first, int last) {
            if (m_page >= first && m_page <= last && pagePoints() != QSizeF(implicitWidth(), implicitHeight()))
                pageSizeChanged();
        });
    pageSizeChanged();
    emit documentChanged();
}

void PdfPageItem::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    pageSizeChanged();
    updateMarks();
    emit pageChanged();
}

qint64 PdfPageItem::heldBytes() const
{
    qint64 bytes = m_previewBytes;
    for (const Tile &tile : m_tiles)
        bytes += tile.bytes;
    return bytes;
}

QSizeF PdfPageItem::uprightPoints() const
{
    return m_renderer ? m_renderer->pageSize(m_page) : QSizeF();
}

QSizeF PdfPageItem::pagePoints() const
{
    return PageTurn::turnedSize(uprightPoints(), m_quarterTurns);
}

void PdfPageItem::setQuarterTurns(int quarterTurns)
{
    const int turns = PageTurn::normalized(quarterTurns);
    if (turns == m_quarterTurns)
        return;
    m_quarterTurns = turns;
    pageSizeChanged();
    updateMarks();
    emit quarterTurnsChanged();
}

QObject *PdfPageItem::findModel() const
{
    return m_findModel.data();
}

void PdfPageItem::setFindModel(QObject *model)
{
    if (model == m_findModel)
        return;
    if (m_findModel)
        disconnect(m_findModel, nullptr, this, nullptr);
    m_findModel = qobject_cast<PdfFindModel *>(model);
    if (auto *find = qobject_cast<PdfFindModel *>(m_findModel))
        connect(find, &PdfFindModel::marksChanged, this, &PdfPageItem::marksChanged);
    updateMarks();
    emit findModelChanged();
}

QObject *PdfPageItem::selection() const
{
    return m_selection.data();
}

void PdfPageItem::setSelection(QObject *selection)
{
    if (selection == m_selection)
        return;
    if (m_selection)
        disconnect(m_selection, nullptr, this, nullptr);
    m_selection = qobject_cast<PdfTextSelection *>(selection);
    if (auto *chosen = qobject_cast<PdfTextSelection *>(m_selection))
        connect(chosen, &PdfTextSelection::marksChanged, this, &PdfPageItem::marksChanged);
    updateMarks();
    emit selectionChanged();
}

void PdfPageItem::marksChanged(int page)
{
    if (page == m_page)
        updateMarks();
}

QPointF PdfPageItem::toPagePoint(QPointF itemPoint) const
{
    const QSizeF points = pagePoints();
    if (points.isEmpty() || width() <= 0)
        return {};
    const qreal toPoints = points.width() / width();
    return PageTurn::toUpright(itemPoint * toPoints, points, m_quarterTurns);
}

QRectF PdfPageItem::fromPageRect(QRectF pageRect) const
{
    const QSizeF points = pagePoints();
    if (points.isEmpty())
        return {};
    const qreal toItem = width() / points.width();
    const QRectF turned = PageTurn::toTurned(pageRect, uprightPoints(), m_quarterTurns);
    return QRectF(turned.topLeft() * toItem, turned.size() * toItem);
}

void PdfPageItem::updateMarks()
{
    // Kept in page points and placed at each synchronisation: a pinch moves them with the tiles.
    m_marks.clear();
    auto *find = qobject_cast<PdfFindModel *>(m_findModel);
    auto *chosen = qobject_cast<PdfTextSelection *>(m_selection);
    if (m_renderer && find) {
        const QList<QRectF> current = find->currentMarksOnPage(m_page);
        for (const QRectF &rect : find->marksOnPage(m_page))
            m_marks.append({rect, current.contains(rect) ? currentMatchColor : matchColor});
    }
    if (m_renderer && chosen) {
        for (const QRectF &rect : chosen->marksOnPage(m_page))
            m_marks.append({rect, selectionColor});
    }
    update();
    emit marksDrawn();
}

qreal PdfPageItem::wantedScale() const
{
    const QSizeF points = pagePoints();
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return points.isEmpty() ? 0.0 : width() * ratio / points.width();
}

QRectF PdfPageItem::visiblePart() const
{
    if (!window() || !isVisible())
        return {};
    QRectF part = boundingRect();
    if (m_viewport)
        part &= mapRectFromItem(m_viewport, QRectF(0, 0, m_viewport->width(), m_viewport->height()));
    part &= mapRectFromScene(QRectF(0, 0, window()->width(), window()->height()));
    return part.isValid() ? part : QRectF();
}

void PdfPageItem::watchViewport()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_viewportWatch))
        disconnect(connection);
    m_viewportWatch.clear();
    m_viewport = nullptr;
    for (QQuickItem *ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->inherits("QQuickFlickable")) {
            m_viewport = ancestor;
            break;
        }
    }
    if (!m_viewport)
        return;
    // The page view scrolls its content, not this item: its position and size say what shows.
    m_viewportWatch << connect(m_viewport, SIGNAL(contentXChanged()), this, SLOT(viewportChanged()))
                    << connect(m_viewport, SIGNAL(contentYChanged()), this, SLOT(viewportChanged()))
                    << connect(m_viewport, &QQuickItem::widthChanged, this, &QQuickItem::polish)
                    << connect(m_viewport, &QQuickItem::heightChanged, this, &QQuickItem::polish);
}

void PdfPageItem::viewportChanged()
{
    polish();
}

void PdfPageItem::pageSizeChanged()
{
    const QSizeF points = pagePoints();
    setImplicitSize(points.width(), points.height());
    dropAll();
    m_scale = 0;
    polish();
}

void PdfPageItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size() && m_scale != 0)
        m_settle.start(); // the tiles there are stretched until the size rests
    polish();
    update();
}

void PdfPageItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemSceneChange:
        // A new window has a new scene graph: nothing of the old one carries over.
        dropAll();
        m_nodes.clear();
        m_dropped.clear();
        m_previewNode = nullptr;
        m_marksNode = nullptr;
        m_dropPreview = false;
        m_scale = 0;
        watchViewport();
        polish();
        break;
    case ItemParentHasChanged:
        watchViewport();
        polish();
        break;
    case ItemVisibleHasChanged:
    case ItemDevicePixelRatioHasChanged:
        polish();
        break;
    default:
        break;
    }
}

void PdfPageItem::dropAll()
{
    for (const PdfTileRenderer::Cancel &cancel : std::as_const(m_pending))
        *cancel = true;
    m_pending.clear();
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it)
        m_dropped.append(it.key());
    m_tiles.clear();
    if (m_previewPending)
        *m_previewPending = true;
    m_previewPending.reset();
    m_preview = QImage();
    m_previewBytes = 0;
    m_previewShown = false;
    m_dropPreview = true;
    setUpToDate(false);
    update();
}

void PdfPageItem::requestPreview()
{
    if (m_previewShown || !m_preview.isNull() || m_previewPending)
        return;
    const QSizeF points = pagePoints();
    const qreal scale = kPreviewWidth / points.width();
    const QSize size(kPreviewWidth, std::max(1, qRound(points.height() * scale)));
    m_previewPending = std::make_shared<std::atomic_bool>(false);
    m_renderer->render({m_page, size, QRect(QPoint(0, 0), size), m_quarterTurns, true}, m_previewPending, this,
                       [this](const QImage &image) {
                           m_previewPending.reset();
                           m_preview = image;
                           m_previewBytes = image.sizeInBytes();
                           m_dropPreview = false;
                           polish();
                           update();
                       });
}

void PdfPageItem::updatePolish()
{
    const QRectF visible = visiblePart();
    const QSizeF points = pagePoints();
    if (!m_renderer || points.isEmpty() || visible.isEmpty() || width() <= 0) {
        // Out of sight: nothing of the page is kept drawn.
        if (!m_tiles.isEmpty() || !m_pending.isEmpty() || m_previewShown || !m_preview.isNull() || m_previewPending)
            dropAll();
        return;
    }

    const int wanted = qRound(wantedScale() * kScaleUnit);
    if (m_scale == 0 || (wanted != m_scale && !m_settle.isActive()))
        m_scale = wanted;
    if (wanted != m_scale) {
        // The size is still changing: what is there stretches along, nothing new is drawn.
        requestPreview();
        setUpToDate(false);
        update();
        return;
    }
    const qreal scale = m_scale / kScaleUnit;
    const QSize pagePixels(std::max(1, qRound(points.width() * scale)), std::max(1, qRound(points.height() * scale)));
    const QRect page(QPoint(0, 0), pagePixels);
    const qreal toPixels = scale * points.width() / width();
    const QRect needed = QRectF(visible.x() * toPixels, visible.y() * toPixels, visible.width() * toPixels,
                                visible.height() * toPixels)
                             .toAlignedRect()
        & page;
    if (needed.isEmpty()) {
        dropAll();
        return;
    }

    QSet<Key> wantedKeys;
    for (int row = needed.top() / kTileSize; row <= needed.bottom() / kTileSize; ++row) {
        for (int column = needed.left() / kTileSize; column <= needed.right() / kTileSize; ++column) {
            const Key key{m_scale, column, row};
            wantedKeys.insert(key);
            if (m_tiles.contains(key) || m_pending.contains(key))
                continue;
            const QRect rect = QRect(column * kTileSize, row * kTileSize, kTileSize, kTileSize) & page;
            auto cancel = std::make_shared<std::atomic_bool>(false);
            m_pending.insert(key, cancel);
            m_renderer->render({m_page, pagePixels, rect, m_quarterTurns}, cancel, this,
                               [this, key, rect](const QImage &image) { tileArrived(key, rect, image); });
        }
    }
    // Asked after the tiles: when the page's drawing for them is the whole page, the small picture
    // is scaled down from it instead of costing a drawing of its own (for a scan, a decoding of its
    // picture) before the tiles.
    requestPreview();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (wantedKeys.contains(it.key())) {
            ++it;
        } else {
            *it.value() = true;
            it = m_pending.erase(it);
        }
    }
    const bool complete = std::all_of(wantedKeys.cbegin(), wantedKeys.cend(),
                                      [this](const Key &key) { return m_tiles.contains(key); });
    // Tiles of another size stay under the new ones until those are all there.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        const bool keep = it.key().scale == m_scale ? wantedKeys.contains(it.key()) : !complete;
        if (keep) {
            ++it;
        } else {
            m_dropped.append(it.key());
            it = m_tiles.erase(it);
        }
    }
    setUpToDate(complete);
    update();
}

void PdfPageItem::tileArrived(const Key &key, const QRect &rect, const QImage &image)
{
    const auto pending = m_pending.find(key);
    if (pending == m_pending.end())
        return;
    m_pending.erase(pending);
    m_tiles.insert(key, Tile{rect, image, image.sizeInBytes(), false});
    polish();
}

void PdfPageItem::setUpToDate(bool upToDate)
{
    // heldBytes shares the signal: it is emitted when either changes.
    const qint64 held = heldBytes();
    if (upToDate == m_upToDate && held == m_notifiedHeld)
        return;
    m_upToDate = upToDate;
    m_notifiedHeld = held;
    emit upToDateChanged();
}

QSGNode *PdfPageItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    QSGNode *root = old;
    QSGRectangleNode *background = nullptr;
    if (!root) {
        // A new scene graph (the first frame, or one rebuilt after it was released): pictures the
        // old one had taken are drawn again. The root is a transform node (of no transform): Qt's
        // software renderer places nodes added later by their nearest transform, clip or opacity
        // node, and would draw tiles under a plain node at the window's corner.
        root = new QSGTransformNode;
        background = window()->createRectangleNode();
        background->setColor(Qt::white);
        root->appendChildNode(background);
        m_nodes.clear();
        m_dropped.clear();
        m_previewNode = nullptr;
        m_marksNode = new QSGOpacityNode; // a node of its own: Qt's software renderer places its children
        root->appendChildNode(m_marksNode);
        bool lost = false;
        for (auto it = m_tiles.begin(); it != m_tiles.end();) {
            if (it->shown) {
                it = m_tiles.erase(it);
                lost = true;
            } else {
                ++it;
            }
        }
        if (m_previewShown) {
            m_previewShown = false;
            m_previewBytes = 0;
            lost = true;
        }
        if (lost)
            QMetaObject::invokeMethod(this, &QQuickItem::polish, Qt::QueuedConnection);
    } else {
        background = static_cast<QSGRectangleNode *>(root->firstChild());
    }
    background->setRect(boundingRect());

    for (const Key &key : std::as_const(m_dropped)) {
        if (QSGImageNode *node = m_nodes.take(key)) {
            root->removeChildNode(node);
            delete node;
        }
    }
    m_dropped.clear();
    if (m_dropPreview && m_previewNode) {
        root->removeChildNode(m_previewNode);
        delete m_previewNode;
        m_previewNode = nullptr;
    }
    m_dropPreview = false;

    const auto makeNode = [this](QImage &image) {
        QSGImageNode *node = window()->createImageNode();
        node->setTexture(window()->createTextureFromImage(image));
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        image = QImage(); // the scene graph holds the picture now
        return node;
    };
    if (!m_previewNode && !m_preview.isNull()) {
        m_previewNode = makeNode(m_preview);
        root->insertChildNodeAfter(m_previewNode, background);
        m_previewShown = true;
    }
    if (m_previewNode)
        m_previewNode->setRect(boundingRect());

    const QSizeF points = pagePoints();
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        QSGImageNode *node = m_nodes.value(it.key());
        if (!node) {
            if (it->image.isNull())
                continue;
            node = makeNode(it->image);
            it->shown = true;
            m_nodes.insert(it.key(), node);
            root->insertChildNodeBefore(node, m_marksNode);
        }
        // Item units per pixel of the tile's scale: the tile stretches with the item.
        const qreal factor = points.isEmpty() ? 0.0 : width() / (points.width() * it.key().scale / kScaleUnit);
        const QRect &rect = it->rect;
        node->setRect(QRectF(rect.x() * factor, rect.y() * factor, rect.width() * factor, rect.height() * factor));
    }
    placeMarks();
    return root;
}

void PdfPageItem::placeMarks()
{
    if (!m_marksNode)
        return;
    // Few marks on a page: they are made again at each synchronisation.
    while (QSGNode *child = m_marksNode->firstChild()) {
        m_marksNode->removeChildNode(child);
        delete child;
    }
    for (const Mark &mark : std::as_const(m_marks)) {
        QSGRectangleNode *node = window()->createRectangleNode();
        node->setColor(mark.color);
        node->setRect(fromPageRect(mark.rect));
        m_marksNode->appendChildNode(node);
    }
}
