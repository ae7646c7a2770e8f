// The document viewer with a long document (300 pages unless told), or with a scanned one (20 pages,
// each a full-page photograph-like picture at 300 dpi: `viewer_bench scanned`), against the demo
// server, the server running as a process of its own, in a desktop window of 1280x800. Prints, in
// one run:
//  - the time from the tap on the contract's row to the first page painted sharp, against a bare
//    QPdfDocument load of the same file plus one drawing of its first page at the size the viewer
//    shows it (goal: at most 1.3; for the scanned document, one drawing of the part of the page
//    that shows, goal at most 1.5), and to the first frame with anything of the page. Each tap is a
//    first look: the kept copies are cleared before, so the tap's check downloads the document (the
//    viewer shows those bytes);
//  - the total time to draw every tile of one page at 3x (all asked at once of the viewer's renderer,
//    which draws them in as few drawings of the document as its kept drawing's bound allows; their
//    count is printed), against one drawing of the whole page at 3x (goal for the scanned document:
//    at most 1.3);
//  - the heap at the highest magnification against the fitted width (goal: at most 64 MiB more,
//    whatever the page count), at the first, a middle and the last page;
//  - the longest stall of the UI thread during a pinch from 1x to 3x and until its tiles are in
//    (goal: under 50 ms), beside what one drawing of a whole page at 3x takes (the cost of every
//    visible page at every pinch step when pages were drawn whole on the UI thread).
// Run (needs a display or QT_QPA_PLATFORM=offscreen): viewer_bench [pages | scanned] [rounds]

#include "app_fixture.h"
#include "bench_support.h"

#include "demo_contracts.h"
#include "document_download_cache.h"
#include "pdf_page_item.h"
#include "pdf_tile_renderer.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPdfDocument>
#include <QPdfLink>
#include <QPdfSearchModel>
#include <QPdfDocumentRenderOptions>
#include <QPointingDevice>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdio>
#include <vector>

using namespace benchsupport;

namespace {

const QString searchPath = QStringLiteral("/api/ContratosAdh/GetContracts");

QQuickItem *pageView(AppFixture &app)
{
    return app.ui().item(QStringLiteral("pdfPageView"));
}

// The pages the view has made (the ones near what shows).
QList<PdfPageItem *> pages(AppFixture &app)
{
    QList<PdfPageItem *> found;
    QQuickItem *view = pageView(app);
    auto *content = view ? view->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return found;
    for (QQuickItem *child : content->childItems())
        if (auto *page = qobject_cast<PdfPageItem *>(child))
            found << page;
    return found;
}

bool shows(QQuickItem *view, QQuickItem *page)
{
    const QRectF area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    return page->isVisible() && page->mapRectToScene(page->boundingRect()).intersects(area);
}

// Every page that shows has the tiles it needs at its size.
bool allDrawn(AppFixture &app)
{
    QQuickItem *view = pageView(app);
    const QList<PdfPageItem *> items = pages(app);
    return view && view->isVisible() && !items.isEmpty()
        && std::all_of(items.cbegin(), items.cend(),
                       [view](PdfPageItem *page) { return !shows(view, page) || page->upToDate(); });
}

bool firstPageDrawn(AppFixture &app)
{
    const QList<PdfPageItem *> items = pages(app);
    return std::any_of(items.cbegin(), items.cend(),
                       [](PdfPageItem *page) { return page->page() == 0 && page->upToDate(); });
}

bool waitDrawn(AppFixture &app, int timeoutMs = 60000)
{
    return allDrawn(app)
        || runUntil(
               app.window(), &QQuickWindow::frameSwapped, [&app] { return allDrawn(app); }, timeoutMs);
}

qint64 heldBytes(AppFixture &app)
{
    qint64 held = 0;
    for (PdfPageItem *page : pages(app))
        held += page->heldBytes();
    return held;
}

bool firstPageShown(AppFixture &app)
{
    const QList<PdfPageItem *> items = pages(app);
    return std::any_of(items.cbegin(), items.cend(),
                       [](PdfPageItem *page) { return page->page() == 0 && page->heldBytes() > 0; });
}

struct Tap
{
    double shownMs = 0; // the first frame with anything of the first page (its small picture)
    double sharpMs = 0; // the first frame with every tile of it that shows
};

// Tap on the row to the frame that shows the first page sharp; back to the search afterwards.
Tap tapToFirstPage(AppFixture &app)
{
    DocumentDownloadCache::clear();
    Tap tap;
    QElapsedTimer clock;
    clock.start();
    app.ui().click(QStringLiteral("contractRow_0"));
    const bool shown = runUntil(
        app.window(), &QQuickWindow::frameSwapped,
        [&] {
            if (tap.shownMs == 0 && firstPageShown(app))
                tap.shownMs = double(clock.nsecsElapsed()) / 1e6;
            return firstPageDrawn(app);
        },
        60000);
    tap.sharpMs = double(clock.nsecsElapsed()) / 1e6;
    if (!shown)
        std::fprintf(stderr, "viewer: no first page within 60 s\n");
    app.ui().click(QStringLiteral("pdfBack"));
    app.waitForScreen(QStringLiteral("homePage"), 10000);
    return tap;
}

// A bare load of the file and one drawing of its first page at `size`, or of the part `visible` of
// it when that is not empty.
double bareLoadAndDrawMs(const QString &file, const QSize &size, const QRect &visible = {})
{
    QElapsedTimer clock;
    clock.start();
    QPdfDocument document;
    document.load(file);
    QPdfDocumentRenderOptions options;
    if (!visible.isEmpty()) {
        options.setScaledSize(size);
        // (Qt 6.4 scales a clipped drawing by the clip's size less one pixel: see PdfTileRenderer.)
        options.setScaledClipRect(QRect(visible.topLeft(), visible.size() + QSize(1, 1)));
    }
    const QImage page = document.render(0, visible.isEmpty() ? size : visible.size(), options);
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    if (page.isNull())
        std::fprintf(stderr, "bare: no drawing\n");
    return spent;
}

// Every tile of page 0 drawn at `pageSize` by the viewer's renderer, one after another, waited for.
double allTilesMs(const QByteArray &document, const QSize &pageSize, int *tileCount, int *drawings)
{
    PdfTileRenderer renderer;
    renderer.load(document);
    QObject context;
    int left = 0;
    QElapsedTimer clock;
    clock.start();
    const int tile = PdfPageItem::kTileSize;
    for (int y = 0; y < pageSize.height(); y += tile) {
        for (int x = 0; x < pageSize.width(); x += tile) {
            const QRect clip = QRect(x, y, tile, tile).intersected(QRect(QPoint(), pageSize));
            ++left;
            renderer.render({0, pageSize, clip}, std::make_shared<std::atomic_bool>(false), &context,
                            [&left](const QImage &) { --left; });
        }
    }
    *tileCount = left;
    if (!QTest::qWaitFor([&left] { return left == 0; }, 300000))
        std::fprintf(stderr, "tiles: not all drawn within 300 s\n");
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    *drawings = renderer.drawings();
    return spent;
}

double wholePageMs(const QByteArray &document, const QSize &pageSize)
{
    QBuffer source;
    source.setData(document);
    source.open(QIODevice::ReadOnly);
    QPdfDocument bare;
    bare.load(&source);
    QElapsedTimer clock;
    clock.start();
    bare.render(0, pageSize);
    return double(clock.nsecsElapsed()) / 1e6;
}

void goToPage(AppFixture &app, int page)
{
    QMetaObject::invokeMethod(pageView(app), "goToPage", Q_ARG(QVariant, page));
}

// From its making on, notes the longest time the UI thread gave no turn to its timers.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    double longestMs() const { return double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Two fingers on the middle of the pages move apart from `from` to `to` pixels in `steps` steps, one
// per frame; the heartbeat notes the longest time the UI thread gave no turn to its timers, until
// `afterMs` after the fingers left.
double pinchStallMs(AppFixture &app, QPointingDevice *touch, int from, int to, int steps, int afterMs)
{
    QQuickItem *view = pageView(app);
    const QPoint middle = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
    Heartbeat heartbeat;

    QTest::touchEvent(app.window(), touch)
        .press(0, middle - QPoint(from / 2, 0))
        .press(1, middle + QPoint(from / 2, 0));
    QEventLoop loop;
    int step = 0;
    QTimer fingers;
    fingers.setInterval(16);
    QObject::connect(&fingers, &QTimer::timeout, [&] {
        ++step;
        const int apart = from + (to - from) * step / steps;
        if (step < steps) {
            QTest::touchEvent(app.window(), touch)
                .move(0, middle - QPoint(apart / 2, 0))
                .move(1, middle + QPoint(apart / 2, 0));
            return;
        }
        QTest::touchEvent(app.window(), touch)
            .release(0, middle - QPoint(apart / 2, 0))
            .release(1, middle + QPoint(apart / 2, 0));
        fingers.stop();
        QTimer::singleShot(afterMs, &loop, &QEventLoop::quit);
    });
    fingers.start();
    loop.exec();
    return heartbeat.longestMs();
}

// --- find: a word on the last page only

// Text only the last page has: its number in the footer ("Página N de N").
QString lastPageWord(int pageCount)
{
    return QStringLiteral("%1 de %1").arg(pageCount);
}

bool lastPageMarked(AppFixture &app, int pageCount)
{
    const QList<PdfPageItem *> items = pages(app);
    return std::any_of(items.cbegin(), items.cend(), [pageCount](PdfPageItem *page) {
        return page->page() == pageCount - 1 && page->markCount() > 0 && page->upToDate();
    });
}

struct FindRun
{
    double shownMs = 0; // typing to the frame that shows the match marked on its page
    double stallMs = 0; // the longest time the UI thread gave no turn to its timers meanwhile
};

// In the open viewer at its first page: Ctrl+F, the word typed into the field at once, to the frame
// that shows the match on the last page marked, its tiles in, with a Heartbeat running
// along. The field is closed again afterwards and the view back at the first page.
FindRun findToLastPage(AppFixture &app, int pageCount)
{
    FindRun run;
    app.ui().pressKey(Qt::Key_F, Qt::ControlModifier);
    QObject *field = app.ui().find(QStringLiteral("findField"));
    QElapsedTimer clock;
    clock.start();
    const Heartbeat heartbeat;
    field->setProperty("text", lastPageWord(pageCount));
    const bool shown = runUntil(
        app.window(), &QQuickWindow::frameSwapped, [&] { return lastPageMarked(app, pageCount); }, 60000);
    run.shownMs = double(clock.nsecsElapsed()) / 1e6;
    run.stallMs = heartbeat.longestMs();
    if (!shown)
        std::fprintf(stderr, "find: the last page's match not shown within 60 s\n");
    app.ui().pressKey(Qt::Key_Escape);
    goToPage(app, 0);
    QTest::qWait(50);
    waitDrawn(app);
    return run;
}

// Qt's own search model alone over the same file: from the word set to its first result, the
// pages searched on the calling thread as the model does when its first row is asked for.
double bareSearchModelMs(const QString &file, int pageCount)
{
    QPdfDocument document;
    document.load(file);
    QElapsedTimer clock;
    clock.start();
    QPdfSearchModel model;
    model.setDocument(&document);
    model.setSearchString(lastPageWord(pageCount));
    const QPdfLink first = model.resultAtIndex(0);
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    if (first.page() != pageCount - 1)
        std::fprintf(stderr, "bare search: first result on page %d\n", first.page() + 1);
    return spent;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const bool scanned = argc > 1 && std::strcmp(argv[1], "scanned") == 0;
    const int pageCount = scanned ? 20 : argc > 1 ? std::atoi(argv[1]) : 300;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (pageCount < 1 || pageCount > DemoContracts::kMaxSamplePages || rounds < 1) {
        std::fprintf(stderr, "usage: viewer_bench [pages 1..%d | scanned] [rounds]\n", DemoContracts::kMaxSamplePages);
        return 2;
    }

    // The search answers with one contract, whose document is the long or the scanned sample.
    const QString contractPath = scanned ? QStringLiteral("muestras/escaneado-%1.pdf").arg(pageCount)
                                         : QStringLiteral("muestras/paginas-%1.pdf").arg(pageCount);
    const nlohmann::json rows{{"result", 1},
                              {"data",
                               {{{"contractID", 1},
                                 {"applicant", "MUESTRA"},
                                 {"customerid", "8"},
                                 {"vehicle", "X"},
                                 {"path", contractPath.toStdString()}}}}};
    QTemporaryDir dir;
    QProcess server;
    const QJsonObject search{{QStringLiteral("path"), searchPath},
                             {QStringLiteral("body"), QString::fromStdString(rows.dump())}};
    const quint16 port = startServer(server, dir, QJsonArray{search});
    if (!port) {
        std::fprintf(stderr, "the demo server did not start: %s\n", DEMO_SERVER_PROGRAM);
        return 1;
    }
    const QByteArray document = scanned ? DemoContracts::scannedDocument(pageCount)
                                        : DemoContracts::longDocument(pageCount);
    const QString file = dir.filePath(QStringLiteral("document.pdf"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(document) != document.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }

    AppFixture::useFoldersIn(dir); // the viewer's kept copies stay out of the home folder
    AppFixture app;
    app.presetPreferences({{"LOGGED", true}, {"USERNAME", "demo"}, {"USERID", 4}});
    useServer(app, port);
    if (!app.start()) {
        std::fprintf(stderr, "the app did not start\n");
        return 1;
    }
    app.window()->resize(1280, 800);
    if (!app.waitForScreen(QStringLiteral("homePage")) || !app.ui().waitFor(QStringLiteral("searchButton"))) {
        std::fprintf(stderr, "the app did not reach the search screen\n");
        return 1;
    }
    QTest::qWait(500); // the option lists of the screen's start-up
    app.ui().click(QStringLiteral("searchButton"));
    if (!app.ui().waitFor(QStringLiteral("contractRow_0"), 10000)
        || !app.ui().waitGone(QStringLiteral("progressDialog"))) {
        std::fprintf(stderr, "the search found no contract\n");
        return 1;
    }

    // The size the viewer shows the first page at, for the bare drawing.
    tapToFirstPage(app); // warm-up: fonts, the viewer's components, the connection
    app.ui().click(QStringLiteral("contractRow_0"));
    app.waitForScreen(QStringLiteral("pdfScreen"), 10000);
    waitDrawn(app);
    const qreal ratio = app.window()->effectiveDevicePixelRatio();
    QSize shownSize;
    QRect visible; // the part of the first page that shows, in its device pixels
    for (PdfPageItem *page : pages(app)) {
        if (page->page() != 0)
            continue;
        shownSize = (page->size() * ratio).toSize();
        QQuickItem *view = pageView(app);
        const QRectF area = page->mapRectFromItem(view, QRectF(0, 0, view->width(), view->height()))
                                .intersected(QRectF(QPointF(), page->size()));
        visible = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect();
    }
    app.ui().click(QStringLiteral("pdfBack"));
    app.waitForScreen(QStringLiteral("homePage"), 10000);

    // Time: rounds of the bare load and of the tap taken in turn.
    std::vector<double> bare;
    std::vector<double> tappedShown;
    std::vector<double> tappedSharp;
    const QRect bareArea = scanned ? visible : QRect();
    bareLoadAndDrawMs(file, shownSize, bareArea);
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(bareLoadAndDrawMs(file, shownSize, bareArea));
        const Tap tap = tapToFirstPage(app);
        tappedShown.push_back(tap.shownMs);
        tappedSharp.push_back(tap.sharpMs);
    }

    // Memory: the fitted width, then three times as wide at the first, a middle and the last page.
    app.ui().click(QStringLiteral("contractRow_0"));
    app.waitForScreen(QStringLiteral("pdfScreen"), 10000);
    waitDrawn(app);
    QObject *state = app.ui().find(QStringLiteral("pdfState"));
    const std::size_t fitted = heapInUse();
    const qint64 fittedHeld = heldBytes(app);
    state->setProperty("zoom", 3.0);
    QTest::qWait(PdfPageItem::kSettleMs + 50);
    waitDrawn(app);
    std::size_t magnified = 0;
    qint64 magnifiedHeld = 0;
    for (const int page : {0, pageCount / 2, pageCount - 1}) {
        goToPage(app, page);
        QTest::qWait(50);
        waitDrawn(app);
        magnified = std::max(magnified, heapInUse());
        magnifiedHeld = std::max(magnifiedHeld, heldBytes(app));
    }

    // The pinch, from the fitted width at the first page.
    goToPage(app, 0);
    state->setProperty("zoom", 1.0);
    QTest::qWait(PdfPageItem::kSettleMs + 50);
    waitDrawn(app);
    QPointingDevice *touch = QTest::createTouchDevice();
    const double stall = pinchStallMs(app, touch, 100, 400, 40, 1500);
    const qreal pinchedTo = state->property("zoom").toReal();
    // One page at 3x: all of its tiles against one drawing of the whole of it.
    std::vector<double> tiled;
    std::vector<double> whole;
    int tileCount = 0;
    int tileDrawings = 0;
    for (int i = 0; i < std::max(1, rounds / 2); ++i) {
        whole.push_back(wholePageMs(document, shownSize * 3));
        tiled.push_back(allTilesMs(document, shownSize * 3, &tileCount, &tileDrawings));
    }
    const double wholePageMs = median(whole);
    const double tiledMs = median(tiled);

    // Find, rounds of Qt's search model alone and of the viewer taken in turn. Each viewer round
    // opens the document anew: the viewer keeps a document's text for its next search.
    std::vector<double> bareFind;
    std::vector<double> viewerFind;
    double findStall = 0;
    app.ui().click(QStringLiteral("pdfBack"));
    app.waitForScreen(QStringLiteral("homePage"), 10000);
    for (int i = 0; i < rounds && !scanned; ++i) { // a scan has no text to find
        bareFind.push_back(bareSearchModelMs(file, pageCount));
        app.ui().click(QStringLiteral("contractRow_0"));
        app.waitForScreen(QStringLiteral("pdfScreen"), 10000);
        waitDrawn(app);
        const FindRun run = findToLastPage(app, pageCount);
        viewerFind.push_back(run.shownMs);
        findStall = std::max(findStall, run.stallMs);
        app.ui().click(QStringLiteral("pdfBack"));
        app.waitForScreen(QStringLiteral("homePage"), 10000);
    }

    const double bareMs = median(bare);
    const double tapMs = median(tappedSharp);
    std::printf("pages                       : %d (%.2f MiB), window 1280x800, page shown %dx%d device pixels\n",
                pageCount, mib(double(document.size())), shownSize.width(), shownSize.height());
    std::printf("bare load + first page drawn: %.1f ms (median of %d)\n", bareMs, rounds);
    std::printf("tap to first page shown     : %.1f ms (median of %d; its small picture)\n", median(tappedShown),
                rounds);
    std::printf(
        "tap to first page painted   : %.1f ms (median of %d; sharp: the check's download, the viewer, its tiles)\n",
        tapMs, rounds);
    std::printf("ratio tap/bare              : %.2f (goal <= %s; bare: %s)\n", tapMs / bareMs, scanned ? "1.5" : "1.3",
                scanned ? "the part that shows" : "the whole first page");
    std::printf("heap, fitted width          : %.2f MiB (pictures held by the pages: %.2f MiB)\n", mib(double(fitted)),
                mib(double(fittedHeld)));
    std::printf("heap, 3x (first/middle/last): %.2f MiB at most (pictures held: %.2f MiB at most)\n",
                mib(double(magnified)), mib(double(magnifiedHeld)));
    std::printf("heap growth 3x over fitted  : %.2f MiB (goal <= 64)\n", mib(double(magnified) - double(fitted)));
    std::printf("pinch 1x to %.2fx           : longest UI-thread stall %.1f ms (goal < 50)\n", pinchedTo, stall);
    std::printf("one whole page drawn at 3x  : %.1f ms (%dx%d, a %.1f MiB picture)\n", wholePageMs,
                shownSize.width() * 3, shownSize.height() * 3, mib(9.0 * 4 * shownSize.width() * shownSize.height()));
    std::printf(
        "its %d tiles drawn at 3x    : %.1f ms in %d drawings of the document; ratio tiles/whole %.2f (goal <= 1.3)\n",
        tileCount, tiledMs, tileDrawings, tiledMs / wholePageMs);
    if (!scanned) { // a scan has no text to find
        std::printf("find, last page: search model: %.1f ms (median of %d; Qt's model alone, its first result)\n",
                    median(bareFind), rounds);
        std::printf("find, last page: viewer      : %.1f ms (median of %d; typed to the match shown marked)\n",
                    median(viewerFind), rounds);
        std::printf("ratio find viewer/model      : %.2f (goal <= 1.3)\n", median(viewerFind) / median(bareFind));
        std::printf("find: longest UI-thread stall: %.1f ms (goal < 50)\n", findStall);
    }
    server.kill();
    server.waitForFinished();
    return 0;
}
