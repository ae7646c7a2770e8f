// The app on a scaled display. CTest runs this program twice: with QT_SCALE_FACTOR=2 and with
// QT_SCALE_FACTOR=1.5.
// - At any scale, pictures are drawn from device pixels, not from a smaller image scaled up: the
//   logos, the splash pictures, the icons and a rendered page each look like their source drawn
//   at the screen's pixel size, not like their source drawn at the logical size and then
//   enlarged.
// - At any scale, nothing is clipped: no text or icon on any screen or dialog is cut by the
//   window or by a scrolling area it sits in.
#include "app_fixture.h"

#include "demo_contracts.h"
#include "material_icons.h"
#include "message_box.h"
#include "recording_share_service.h"
#include "share_service.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// The part of the window's picture that shows the item, in device pixels.
QImage pictureOf(QQuickWindow *window, QQuickItem *item)
{
    const qreal ratio = window->effectiveDevicePixelRatio();
    const QImage all = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return all.copy(QRectF(rect.topLeft() * ratio, rect.size() * ratio).toAlignedRect());
}

// Mean difference per channel of two pictures of one size, 0 to 255.
double difference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(x.size());
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

// How steep the edges of a picture are, whatever its contrast: the sum of squared steps between
// neighbouring pixels over the sum of the steps, divided by the picture's contrast. An edge
// drawn over w pixels gives about 1/w: a picture enlarged twice has edges twice as wide.
double steepness(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    double squares = 0;
    double steps = 0;
    int low = 255;
    int high = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        const uchar *next = y + 1 < grey.height() ? grey.constScanLine(y + 1) : nullptr;
        for (int x = 0; x < grey.width(); ++x) {
            low = std::min<int>(low, line[x]);
            high = std::max<int>(high, line[x]);
            const int across = x + 1 < grey.width() ? std::abs(line[x + 1] - line[x]) : 0;
            const int down = next ? std::abs(next[x] - line[x]) : 0;
            squares += across * across + down * down;
            steps += across + down;
        }
    }
    return steps > 0 && high > low ? squares / steps / (high - low) : 0;
}

// A picture drawn from `source` at `pixels`, and the same picture drawn at `pixels` / ratio and
// enlarged to `pixels`.
QPair<QImage, QImage> sharpAndEnlarged(const QImage &source, const QSize &pixels, qreal ratio)
{
    const QImage sharp = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QSize small = (QSizeF(pixels) / ratio).toSize();
    const QImage enlarged = source.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {sharp, enlarged};
}

// A glyph of the icon font, black on white, drawn at `pixelSize` in a square of `side` pixels.
QImage glyphPicture(const QString &icon, int pixelSize, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(MaterialIcons::instance()->fontFamily());
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, MaterialIcons::glyph(icon));
    return image;
}

// Every text and icon that is cut off: painted outside the window or outside a clipping item
// that holds it (inside a scrolling area only across it: a row scrolled half out is no fault).
void collectClipped(QQuickItem *item, const QRectF &window, QStringList &clipped)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
        const qreal paintedWidth = item->property("contentWidth").toReal();
        const qreal paintedHeight = item->property("contentHeight").toReal();
        const int alignment = item->property("horizontalAlignment").toInt()
            | item->property("verticalAlignment").toInt();
        const qreal x = alignment & Qt::AlignHCenter ? (item->width() - paintedWidth) / 2
            : alignment & Qt::AlignRight             ? item->width() - paintedWidth
                                                     : item->property("leftPadding").toReal();
        const qreal y = alignment & Qt::AlignVCenter ? (item->height() - paintedHeight) / 2
            : alignment & Qt::AlignBottom            ? item->height() - paintedHeight
                                                     : item->property("topPadding").toReal();
        const bool wraps = item->property("wrapMode").toInt() != 0 || item->property("elide").toInt() != 0;
        const QRectF painted = item->mapRectToScene(
            QRectF(x, y, wraps ? std::min(paintedWidth, item->width()) : paintedWidth, paintedHeight));
        QRectF limit = window;
        bool scrolls = false;
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            if (up->clip())
                limit &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
            scrolls = scrolls || up->inherits("QQuickFlickable");
        }
        const QRectF tolerant = limit.adjusted(-1, -1, 1, 1);
        // In a scrolling area a text may be scrolled partly out of view; it must still fit across.
        const bool cut = scrolls ? painted.top() < tolerant.bottom() && painted.bottom() > tolerant.top()
                && (painted.left() < tolerant.left() || painted.right() > tolerant.right())
                                 : !tolerant.contains(painted);
        if (cut) {
            clipped << QStringLiteral("%1 \"%2\": painted %3,%4 %5x%6 in %7,%8 %9x%10")
                           .arg(QString::fromLatin1(item->metaObject()->className()),
                                item->property("text").toString().left(30))
                           .arg(painted.x())
                           .arg(painted.y())
                           .arg(painted.width())
                           .arg(painted.height())
                           .arg(limit.x())
                           .arg(limit.y())
                           .arg(limit.width())
                           .arg(limit.height());
        }
    }
    for (QQuickItem *child : item->childItems())
        collectClipped(child, window, clipped);
}

} // namespace

class TestScaling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void logoIconsAndPagesFromDevicePixels();
    void splashPicturesFromDevicePixels_data();
    void splashPicturesFromDevicePixels();
    void nothingClipped_data();
    void nothingClipped();

private:
    bool openHome(const QSize &size);
    bool openViewer();
    void expectNothingClipped(const char *where);
    UiDriver &ui() { return m_app->ui(); }

    std::unique_ptr<AppFixture> m_app;
    RecordingShareService m_shares;
    QTemporaryDir m_temp;
};

void TestScaling::initTestCase()
{
    QVERIFY(m_temp.isValid());
    AppFixture::useFoldersIn(m_temp);
    ShareService::setCurrent(&m_shares);
}

void TestScaling::cleanup()
{
    m_app.reset();
    MessageBox::instance()->reset();
}

bool TestScaling::openHome(const QSize &size)
{
    m_app = std::make_unique<AppFixture>();
    if (!m_app->startSignedIn())
        return false;
    m_app->window()->resize(size);
    return QTest::qWaitFor([&] { return m_app->window()->contentItem()->size() == QSizeF(size); });
}

bool TestScaling::openViewer()
{
    return ui().enterText("cedulaField", "0912345678") && ui().click("searchButton")
        && QTest::qWaitFor([&] { return ui().find("contractRow_0") != nullptr; }) && ui().waitGone("progressDialog")
        && ui().click("contractRow_0") && m_app->waitForScreen("pdfScreen")
        && QTest::qWaitFor([&] { return ui().text("pageIndicator") == "1 / 3"; }, 10000);
}

void TestScaling::expectNothingClipped(const char *where)
{
    QTest::qWait(400); // transitions end
    QStringList clipped;
    QQuickItem *root = m_app->window()->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    collectClipped(root, QRectF(0, 0, m_app->window()->width(), m_app->window()->height()), clipped);
    QVERIFY2(clipped.isEmpty(), qPrintable(QString::fromLatin1(where) + QStringLiteral(":\n") + clipped.join('\n')));
}

void TestScaling::logoIconsAndPagesFromDevicePixels()
{
    m_app = std::make_unique<AppFixture>();
    QVERIFY(m_app->start() && m_app->waitForScreen("loginPage"));
    const qreal ratio = m_app->window()->effectiveDevicePixelRatio();
    QVERIFY2(ratio > 1.2, "run with QT_SCALE_FACTOR=2 or 1.5");
    QTRY_COMPARE(ui().item("loginLogo")->width(), 100.0);
    QTest::qWait(200);

    // The logo of the login screen.
    const QImage logoSource(QStringLiteral(":/qt/qml/Contratos/assets/Logo.png"));
    QImage logo = pictureOf(m_app->window(), ui().item("loginLogo"));
    auto [sharp, enlarged] = sharpAndEnlarged(logoSource, logo.size(), ratio);
    // The logo lies on the screen's light green: compare on that background.
    const auto onGreen = [](const QImage &picture) {
        QImage out(picture.size(), QImage::Format_RGB32);
        out.fill(QColor("#C8E6C9"));
        QPainter(&out).drawImage(0, 0, picture);
        return out;
    };
    sharp = onGreen(sharp);
    enlarged = onGreen(enlarged);
    const double toSharp = difference(logo, sharp);
    const double toEnlarged = difference(logo, enlarged);
    QVERIFY2(toSharp < toEnlarged * 0.7,
             qPrintable(QStringLiteral("logo: %1 from sharp, %2 from enlarged").arg(toSharp).arg(toEnlarged)));

    // An icon: the sign-in button's, as steep-edged as the glyph drawn at the device size.
    QQuickItem *icon = ui().item("loginButton")->property("contentItem").value<QQuickItem *>();
    const int side = int(std::round(std::min(icon->width(), icon->height()) * ratio));
    const QImage iconPicture = pictureOf(m_app->window(), icon);
    const double iconSteepness = steepness(iconPicture);
    const double sharpGlyph = steepness(glyphPicture("login", int(std::round(30 * ratio)), side));
    const QImage smallGlyph = glyphPicture("login", 30, int(std::round(side / ratio)));
    const double enlargedGlyph = steepness(
        smallGlyph.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QVERIFY2(iconSteepness > (sharpGlyph + enlargedGlyph) / 2,
             qPrintable(QStringLiteral("icon steepness %1; sharp glyph %2, enlarged %3")
                            .arg(iconSteepness)
                            .arg(sharpGlyph)
                            .arg(enlargedGlyph)));

    // A page of a document.
    QVERIFY(openHome(QSize(420, 800)));
    QVERIFY(openViewer());
    QQuickItem *pages = ui().item("pdfPageView");
    QQuickItem *page = nullptr;
    QTRY_VERIFY((page = pages->property("contentItem").value<QQuickItem *>()->childItems().value(0))
                && page->height() > 100);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("upToDate").toBool(), 20000); // its tiles, not the preview
    QTest::qWait(100);                                                    // the frame that shows them
    // The same document the viewer shows: the demo store's copy of the first row's file.
    QBuffer bytes;
    bytes.setData(DemoContracts::document(DemoContracts::search("1", "8", "", "1", "0912345678").front().path));
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    QPdfDocument document;
    document.load(&bytes);
    QCOMPARE(document.error(), QPdfDocument::Error::None);
    // The top of the first page, where the title and the first lines are.
    const QImage shown = pictureOf(m_app->window(), page);
    const QSize pixels = shown.size();
    // A page is drawn on white.
    const auto onWhite = [](const QImage &picture) {
        QImage out(picture.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter(&out).drawImage(0, 0, picture);
        return out;
    };
    const QImage sharpPage = onWhite(document.render(0, pixels));
    const QImage enlargedPage = onWhite(document.render(0, (QSizeF(pixels) / ratio).toSize()))
                                    .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect top(0, 0, pixels.width(), pixels.height() / 3);
    const double pageToSharp = difference(shown.copy(top), sharpPage.copy(top));
    const double pageToEnlarged = difference(shown.copy(top), enlargedPage.copy(top));
    QVERIFY2(pageToSharp < pageToEnlarged * 0.7,
             qPrintable(QStringLiteral("page: %1 from sharp, %2 from enlarged").arg(pageToSharp).arg(pageToEnlarged)));
}

void TestScaling::splashPicturesFromDevicePixels_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("picture");
    QTest::newRow("logo") << "splashLogo"
                          << "logooficial";
    QTest::newRow("lighthouse") << "splashLighthouse"
                                << "faro-lumar";
}

// The splash pictures at their full size (a wide window): each looks like its finest drawing
// reduced to the screen's pixels, not like the plain picture enlarged.
void TestScaling::splashPicturesFromDevicePixels()
{
    QFETCH(QString, item);
    QFETCH(QString, picture);
    m_app = std::make_unique<AppFixture>(60000); // the splash stays
    QVERIFY(m_app->start() && m_app->waitForScreen("splashScreen"));
    const QSize size(1280, 800);
    m_app->window()->resize(size);
    QTRY_COMPARE(m_app->window()->contentItem()->size(), QSizeF(size));
    const qreal ratio = m_app->window()->effectiveDevicePixelRatio();
    QVERIFY2(ratio > 1.2, "run with QT_SCALE_FACTOR=2 or 1.5");
    QQuickItem *image = ui().item(item.toLatin1());
    QTRY_VERIFY(image->property("paintedWidth").toReal() > 0);
    QTest::qWait(200);

    // The painted part: the picture fitted into the item, centred.
    const QSizeF painted(image->property("paintedWidth").toReal(), image->property("paintedHeight").toReal());
    const QRectF inItem(QPointF((image->width() - painted.width()) / 2, (image->height() - painted.height()) / 2),
                        painted);
    const QRectF inScene = image->mapRectToScene(inItem);
    const QImage all = m_app->window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    const QRect pixels = QRectF(inScene.topLeft() * ratio, inScene.size() * ratio).toAlignedRect();
    const QImage shown = all.copy(pixels);

    // The references lie on the splash's gradient, drawn over the whole window as the screen does.
    QImage background(all.size(), QImage::Format_RGB32);
    {
        QPainter painter(&background);
        QLinearGradient gradient(0, 0, 0, background.height());
        gradient.setColorAt(0, QColor("#4CAF50"));
        gradient.setColorAt(1, QColor("#8BC34A"));
        painter.fillRect(background.rect(), gradient);
    }
    const auto onBackground = [&](QImage drawing) {
        drawing.setDevicePixelRatio(1); // a file named @3x comes with a ratio of 3
        QImage out = background.copy(pixels);
        QPainter(&out).drawImage(0, 0, drawing);
        return out;
    };
    const QString folder = QStringLiteral(":/qt/qml/Contratos/assets/");
    const QImage finest(folder + picture + QStringLiteral("@3x.png"));
    const QImage plain(folder + picture + QStringLiteral(".png"));
    QVERIFY(!finest.isNull() && !plain.isNull());
    const QImage sharp = onBackground(finest.scaled(pixels.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QImage enlarged = onBackground(plain.scaled(pixels.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const double toSharp = difference(shown, sharp);
    const double toEnlarged = difference(shown, enlarged);
    QVERIFY2(
        toSharp < toEnlarged * 0.7,
        qPrintable(QStringLiteral("%1: %2 from sharp, %3 from enlarged").arg(picture).arg(toSharp).arg(toEnlarged)));
}

void TestScaling::nothingClipped_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("phone 360x640") << QSize(360, 640);
    QTest::newRow("desktop 1280x800") << QSize(1280, 800);
}

void TestScaling::nothingClipped()
{
    QFETCH(QSize, size);
    // The login screen and its error box.
    m_app = std::make_unique<AppFixture>();
    m_app->server().script(QStringLiteral("/api/Auth/Login"), DemoResponse::json(500, "{}"), 1);
    QVERIFY(m_app->start() && m_app->waitForScreen("loginPage"));
    m_app->window()->resize(size);
    QTRY_COMPARE(m_app->window()->contentItem()->size(), QSizeF(size));
    QTRY_COMPARE(ui().item("loginLogo")->width(), 100.0);
    QVERIFY(ui().enterText("userField", "demo"));
    expectNothingClipped("login");
    QVERIFY(ui().click("loginButton"));
    QVERIFY(ui().waitForDialog("errorDialog"));
    expectNothingClipped("login error box");

    // The home shell: search with rows, the other tabs, the drawer, the confirmation.
    QVERIFY(openHome(size));
    QVERIFY(ui().enterText("cedulaField", "ANA"));
    QVERIFY(ui().click("searchButton"));
    QTRY_VERIFY(ui().find("contractRow_0"));
    QVERIFY(ui().waitGone("progressDialog"));
    expectNothingClipped("search");
    QVERIFY(ui().click("tabEstadisticas") && ui().waitFor("statisticsPage"));
    expectNothingClipped("statistics");
    QVERIFY(ui().click("menuButton") && ui().waitForDialog("drawer"));
    expectNothingClipped("drawer");
    QVERIFY(ui().click("drawerSignOut") && ui().waitForDialog("signOutDialog"));
    expectNothingClipped("sign-out confirmation");

    // The viewer and its page picker.
    QVERIFY(openHome(size));
    QVERIFY(openViewer());
    expectNothingClipped("viewer");
    QVERIFY(ui().click("findButton") && ui().waitFor("findBar"));
    ui().typeText("solicitante");
    QTRY_VERIFY(ui().text("findStatus").startsWith("1 de"));
    expectNothingClipped("viewer find");
    ui().pressKey(Qt::Key_Escape);
    QVERIFY(ui().waitGone("findBar"));
    QVERIFY(ui().click("pageJump") && ui().waitForDialog("pageJumpPopup"));
    expectNothingClipped("page picker");
}

QTEST_MAIN(TestScaling)
#include "test_scaling.moc"
