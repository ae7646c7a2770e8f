#include "rounded_image.h"

#include <QHash>
#include <QQmlContext>
#include <QPainter>
#include <QPainterPath>

namespace {
// Rows of a long list share the same few pictures: decode each once.
QImage loadImage(const QUrl &source)
{
    static QHash<QUrl, QImage> loaded;
    auto it = loaded.find(source);
    if (it == loaded.end()) {
        const QString file = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path()
                                                                     : source.toLocalFile();
        it = loaded.insert(source, QImage(file));
    }
    return *it;
}
} // namespace

RoundedImage::RoundedImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    // A relative address is relative to the QML file that set it.
    const QQmlContext *context = qmlContext(this);
    m_image = loadImage(context ? context->resolvedUrl(source) : source);
    emit sourceChanged();
    update();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void RoundedImage::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    // Keep the picture's proportions, centred in the item, and round the corners of the picture.
    const QRectF bounds(0, 0, width(), height());
    const QSizeF scaled = QSizeF(m_image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
    const QRectF target(bounds.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image);
}
