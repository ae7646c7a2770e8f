// Draws the splash screen's two pictures at a higher pixel density, for screens that show more
// than one pixel per logical unit: assets/logooficial@Nx.png and assets/faro-lumar@Nx.png,
// which the image element picks by itself over the plain files at a device pixel ratio above 1.
// The shapes are those of the plain pictures (600x200 and 300x400 units), drawn as vectors at
// N times the size, so that an enlarged screen shows edges as sharp as the plain pictures at 1.
//
//   splash_art <assets folder> [scale ...]      default scales: 2 3
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>

namespace {

const QColor kDarkGreen(0x1B, 0x5E, 0x20);
const QColor kBaseGreen(0x33, 0x69, 0x1E);
const QColor kBandRed(0xE5, 0x39, 0x35);
const QColor kLampYellow(0xFF, 0xEB, 0x3B);
const QColor kBeamYellow(0xFF, 0xF5, 0x9D);

// A transparent picture of `units` at `scale` device pixels per unit, and a painter on it that
// draws in units.
struct Canvas
{
    Canvas(QSize units, int scale) : image(units * scale, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
    }
    QImage finish()
    {
        painter.end();
        return image;
    }
    QImage image;
    QPainter painter;
};

// Draws `text` centred on x = 300 with its baseline at `baseline`, in bold at `pixelSize`.
void centredText(QPainter &painter, const QString &text, int pixelSize, qreal baseline)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
    painter.drawText(QPointF(300 - ink.center().x(), baseline), text);
}

QImage officialLogo(int scale)
{
    Canvas canvas({600, 200}, scale);
    QPainter &p = canvas.painter;
    p.setPen(Qt::NoPen);
    p.setBrush(kDarkGreen);
    p.drawRoundedRect(QRectF(10, 30, 580, 140), 30, 30);
    p.setPen(Qt::white);
    centredText(p, QStringLiteral("LUMARFIN"), 72, 116);
    centredText(p, QStringLiteral("Fiduciaria"), 22, 159);
    return canvas.finish();
}

QImage lighthouse(int scale)
{
    Canvas canvas({300, 400}, scale);
    QPainter &p = canvas.painter;
    // Tower: white, two red bands, a dark outline.
    const QPolygonF tower({{130, 120}, {171, 120}, {190, 380}, {111, 380}});
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(tower);
    QPainterPath towerShape;
    towerShape.addPolygon(tower);
    p.save();
    p.setClipPath(towerShape);
    p.setBrush(kBandRed);
    p.drawRect(QRectF(100, 160, 100, 41));
    p.drawRect(QRectF(100, 250, 100, 51));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kDarkGreen, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPolygon(tower);
    // Lamp room, then the beams over its sides.
    p.setBrush(kLampYellow);
    p.drawRect(QRectF(125, 81, 50, 39));
    p.setPen(Qt::NoPen);
    p.setBrush(kBeamYellow);
    p.drawPolygon(QPolygonF({{10, 60}, {126, 91}, {126, 109}, {10, 140}}));
    p.drawPolygon(QPolygonF({{290, 60}, {174, 91}, {174, 109}, {290, 140}}));
    // Roof and ground.
    p.setBrush(kDarkGreen);
    p.drawPolygon(QPolygonF({{150, 36}, {110, 82.5}, {190, 82.5}}));
    p.setBrush(kBaseGreen);
    p.drawRect(QRectF(60, 380, 181, 16));
    return canvas.finish();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        err << "usage: splash_art <assets folder> [scale ...]\n";
        return 2;
    }
    QList<int> scales;
    for (const QString &argument : arguments.mid(1)) {
        bool ok = false;
        const int scale = argument.toInt(&ok);
        if (!ok || scale < 2 || scale > 8) {
            err << "splash_art: a scale is a whole number from 2 to 8: " << argument << '\n';
            return 2;
        }
        scales.append(scale);
    }
    if (scales.isEmpty())
        scales = {2, 3};
    for (const int scale : scales) {
        const QString suffix = QStringLiteral("@%1x.png").arg(scale);
        const QString logo = arguments.front() + QStringLiteral("/logooficial") + suffix;
        const QString tower = arguments.front() + QStringLiteral("/faro-lumar") + suffix;
        if (!officialLogo(scale).save(logo) || !lighthouse(scale).save(tower)) {
            err << "splash_art: cannot write " << logo << " or " << tower << '\n';
            return 1;
        }
    }
    return 0;
}
