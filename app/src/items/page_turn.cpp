#include "page_turn.h"

namespace PageTurn {

int normalized(int quarterTurns)
{
    return ((quarterTurns % 4) + 4) % 4;
}

QSizeF turnedSize(const QSizeF &upright, int quarterTurns)
{
    return normalized(quarterTurns) % 2 ? upright.transposed() : upright;
}

QSize uprightSize(const QSize &turned, int quarterTurns)
{
    return normalized(quarterTurns) % 2 ? turned.transposed() : turned;
}

QRectF toTurned(const QRectF &rect, const QSizeF &upright, int quarterTurns)
{
    const qreal w = upright.width();
    const qreal h = upright.height();
    switch (normalized(quarterTurns)) {
    case 1: // (x, y) goes to (h - y, x)
        return QRectF(h - rect.bottom(), rect.left(), rect.height(), rect.width());
    case 2: // (x, y) goes to (w - x, h - y)
        return QRectF(w - rect.right(), h - rect.bottom(), rect.width(), rect.height());
    case 3: // (x, y) goes to (y, w - x)
        return QRectF(rect.top(), w - rect.right(), rect.height(), rect.width());
    default:
        return rect;
    }
}

QRectF toUpright(const QRectF &rect, const QSizeF &turned, int quarterTurns)
{
    // Turning the turned page on to a whole turn brings it upright.
    return toTurned(rect, turned, 4 - normalized(quarterTurns));
}

QPointF toUpright(const QPointF &point, const QSizeF &turned, int quarterTurns)
{
    return toUpright(QRectF(point, QSizeF(0, 0)), turned, quarterTurns).topLeft();
}

} // namespace PageTurn
