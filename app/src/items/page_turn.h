#pragma once
// A page turned by quarter turns clockwise, as the viewer shows it after Ctrl+R: the sizes and
// places that go between the upright page (the document's own coordinates, top-left origin, y
// down) and the turned one. Exact for whole pixels, so a tile drawn upright and turned lands on
// the pixels the turned page has there.

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace PageTurn {

// 0 to 3, whatever the count of turns (negative ones turn back).
int normalized(int quarterTurns);

// The size the page takes after the turns (swapped by an odd count), and back.
QSizeF turnedSize(const QSizeF &upright, int quarterTurns);
QSize uprightSize(const QSize &turned, int quarterTurns);

// A rectangle of the upright page of size `upright`, where it lies on the turned page.
QRectF toTurned(const QRectF &rect, const QSizeF &upright, int quarterTurns);
// A rectangle of the turned page of size `turned`, where it lies on the upright page.
QRectF toUpright(const QRectF &rect, const QSizeF &turned, int quarterTurns);
QPointF toUpright(const QPointF &point, const QSizeF &turned, int quarterTurns);

} // namespace PageTurn
