// The viewer's tile renderer on its own: its tiles make up a page exactly as one drawing of the whole
// page does (a text page, and a scanned one whose tiles are cut from one drawing of it, upright and
// turned), the drawing it keeps stays within its bound and goes with its document, the sizes of a
// document's pages arrive from the worker, and a renderer that goes away with tiles still waiting
// ends cleanly, handing nothing on.

#include "demo_contracts.h"
#include "page_turn.h"
#include "pdf_tile_renderer.h"
#include "pdf_writer.h"

#include <QBuffer>
#include <QPainter>
#include <QTransform>
#include <QPdfDocument>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

QList<PdfPage> textPages(int count, QSizeF size = QSizeF(595, 842))
{
    QList<PdfPage> pages;
    for (int i = 0; i < count; ++i) {
        PdfPage page{QStringLiteral("PÁGINA %1").arg(i + 1), {}, size};
        for (int line = 0; line < 40; ++line)
            page.lines
                << QStringLiteral("Línea %1 de texto que cruza los bordes de las teselas, una y otra vez").arg(line);
        pages << page;
    }
    return pages;
}

// One drawing of the whole page `page` of `bytes` at `size` (upright) on white, turned.
QImage wholePage(const QByteArray &bytes, const QSize &size, int quarterTurns = 0, int page = 0)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&source);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).drawImage(0, 0, document.render(page, size));
    return quarterTurns == 0 ? image : image.transformed(QTransform().rotate(90.0 * quarterTurns));
}

// The mean and the largest difference of grey between `image` and the part `at` of `page`.
std::pair<double, int> difference(const QImage &image, const QImage &page, const QRect &at)
{
    qint64 sum = 0;
    int largest = 0;
    for (int y = 0; y < at.height(); ++y) {
        for (int x = 0; x < at.width(); ++x) {
            const int d = std::abs(qGray(image.pixel(x, y)) - qGray(page.pixel(at.x() + x, at.y() + y)));
            sum += d;
            largest = std::max(largest, d);
        }
    }
    return {double(sum) / (qint64(at.width()) * at.height()), largest};
}

qint64 pictureSize(const QSize &size)
{
    return qint64(size.width()) * size.height() * 4;
}

// What `renderer` draws of `tile`, waited for.
QImage drawn(PdfTileRenderer &renderer, const PdfTileRenderer::Tile &tile)
{
    QImage image;
    bool done = false;
    QObject context;
    renderer.render(tile, std::make_shared<std::atomic_bool>(false), &context, [&](const QImage &result) {
        image = result;
        done = true;
    });
    return QTest::qWaitFor([&done] { return done; }, 20000) ? image : QImage();
}

} // namespace

class PdfTilesTest : public QObject
{
    Q_OBJECT

private slots:
    // A document replaced while the worker draws or reads sizes for it: nothing of the old one
    // (a tile, a page size) reaches the new one.
    void replacedDocumentHandsNothingOn()
    {
        const QByteArray first = writePdf(QStringLiteral("A"), textPages(120));
        const QSizeF newSize(300, 420);
        const QByteArray second = writePdf(QStringLiteral("B"), textPages(40, newSize));
        PdfTileRenderer renderer;
        QObject context;
        int stale = 0;
        bool replaced = false;
        QList<QSizeF> seen; // the sizes each pageSizesRead showed
        connect(&renderer, &PdfTileRenderer::pageSizesRead, this, [&](int from, int to) {
            for (int page = from; page <= to; ++page)
                seen << renderer.pageSize(page);
        });
        for (int round = 0; round < 10; ++round) {
            replaced = false;
            seen.clear();
            QVERIFY(renderer.load(first));
            for (int page = 0; page < 4; ++page)
                renderer.render({page, QSize(1190, 1684), QRect(0, 0, 1190, 1684)},
                                std::make_shared<std::atomic_bool>(false), &context,
                                [&](const QImage &) { stale += replaced ? 1 : 0; });
            // The worker takes the first tile while this thread sleeps (processing no events): its
            // image and the sizes it read are on their way back when the document is replaced.
            QThread::msleep(5);
            QVERIFY(renderer.load(second));
            replaced = true;
            // The new document's own tile and the last of its sizes come after anything of the old one.
            const QImage own = drawn(renderer, {0, QSize(300, 420), QRect(0, 0, 300, 420)});
            QCOMPARE(own.size(), QSize(300, 420));
            QTRY_COMPARE(renderer.pageSize(39), newSize);
            QTRY_VERIFY(seen.size() >= 39);
            QCOMPARE(stale, 0);
            for (const QSizeF &size : std::as_const(seen))
                QCOMPARE(size, newSize);
        }
    }

    void tilesMakeUpThePage_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<int>("tileSize");
        QTest::newRow("fitted on a phone") << QSize(420, 594) << 256;
        QTest::newRow("three times a desktop width") << QSize(3840, 5433) << 1024;
        QTest::newRow("odd sizes") << QSize(1001, 1417) << 300;
    }
    void tilesMakeUpThePage()
    {
        QFETCH(QSize, pageSize);
        QFETCH(int, tileSize);
        const QByteArray bytes = writePdf(QStringLiteral("t"), textPages(1));
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(bytes));

        QBuffer source;
        source.setData(bytes);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QPdfDocument whole;
        whole.load(&source);
        QImage expected(pageSize, QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter(&expected).drawImage(0, 0, whole.render(0, pageSize));

        // A few tiles across the page, its corners and last row and column included.
        const QRect page(QPoint(0, 0), pageSize);
        const int columns = (pageSize.width() + tileSize - 1) / tileSize;
        const int rows = (pageSize.height() + tileSize - 1) / tileSize;
        for (const QPoint &at : {QPoint(0, 0), QPoint(columns - 1, 0), QPoint(columns / 2, rows / 2),
                                 QPoint(0, rows - 1), QPoint(columns - 1, rows - 1)}) {
            const QRect clip = QRect(at.x() * tileSize, at.y() * tileSize, tileSize, tileSize) & page;
            const QImage tile = drawn(renderer, {0, pageSize, clip});
            QCOMPARE(tile.size(), clip.size());
            qint64 difference = 0;
            for (int y = 0; y < clip.height(); ++y)
                for (int x = 0; x < clip.width(); ++x)
                    difference += std::abs(qGray(tile.pixel(x, y)) - qGray(expected.pixel(clip.x() + x, clip.y() + y)));
            const double mean = double(difference) / (clip.width() * clip.height());
            QVERIFY2(mean < 1.0, qPrintable(QStringLiteral("tile %1,%2: %3").arg(at.x()).arg(at.y()).arg(mean)));
        }
    }

    // Every tile of a scanned page, asked together as the viewer asks the tiles that show, makes
    // up the page exactly as one drawing of it does, upright and turned; the page's picture is
    // decoded once for all of them at the fitted width (the whole page is one kept drawing, its
    // small picture scaled down from it), and a few times at three times that (bands within the
    // kept drawing's bound, which is never passed).
    void scannedTilesMakeUpThePage_data()
    {
        QTest::addColumn<QSize>("uprightSize");
        QTest::addColumn<int>("quarterTurns");
        QTest::addColumn<int>("drawings"); // of the document, for the tiles and the small picture
        QTest::newRow("fitted, upright") << QSize(1280, 1811) << 0 << 1;
        QTest::newRow("fitted, turned once") << QSize(1280, 1811) << 1 << 1;
        // Two bands of rows (of at most kKeptBytes each), and the small picture drawn apart.
        QTest::newRow("3x, upright") << QSize(3840, 5433) << 0 << 3;
        QTest::newRow("3x, turned three times") << QSize(3840, 5433) << 3 << 3;
        QTest::newRow("3x, turned twice") << QSize(3840, 5433) << 2 << 3;
    }
    void scannedTilesMakeUpThePage()
    {
        QFETCH(QSize, uprightSize);
        QFETCH(int, quarterTurns);
        QFETCH(int, drawings);
        const QByteArray bytes = DemoContracts::scannedDocument(1); // a photograph-like picture at 300 dpi
        const QImage expected = wholePage(bytes, uprightSize, quarterTurns);
        const QSize pageSize = expected.size(); // as the page shows, turned
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(bytes));
        qint64 mostKept = 0;
        connect(&renderer, &PdfTileRenderer::tileRendered, this,
                [&] { mostKept = std::max(mostKept, renderer.keptBytes()); });

        constexpr int tileSize = 1024;
        QObject context;
        QList<QPair<QRect, QImage>> tiles;
        int left = 0;
        for (int y = 0; y < pageSize.height(); y += tileSize) {
            for (int x = 0; x < pageSize.width(); x += tileSize) {
                const QRect clip = QRect(x, y, tileSize, tileSize) & QRect(QPoint(), pageSize);
                ++left;
                renderer.render({0, pageSize, clip, quarterTurns}, std::make_shared<std::atomic_bool>(false), &context,
                                [&tiles, &left, clip](const QImage &image) {
                                    tiles.append({clip, image});
                                    --left;
                                });
            }
        }
        const QSize previewSize(160, qRound(160.0 * pageSize.height() / pageSize.width()));
        QImage preview;
        renderer.render({0, previewSize, QRect(QPoint(), previewSize), quarterTurns, true},
                        std::make_shared<std::atomic_bool>(false), &context,
                        [&](const QImage &image) { preview = image; });
        QTRY_VERIFY_WITH_TIMEOUT(left == 0 && !preview.isNull(), 60000);

        for (const auto &[clip, image] : std::as_const(tiles)) {
            QCOMPARE(image.size(), clip.size());
            // Cut from a drawing of the whole page or of a band of it, to the bit.
            const int largest = difference(image, expected, clip).second;
            QVERIFY2(largest == 0,
                     qPrintable(QStringLiteral("tile at %1,%2: %3").arg(clip.x()).arg(clip.y()).arg(largest)));
        }
        QCOMPARE(renderer.drawings(), drawings);
        QVERIFY(mostKept > 0);
        QVERIFY(mostKept <= PdfTileRenderer::kKeptBytes);
        QVERIFY(renderer.keptBytes() <= PdfTileRenderer::kKeptBytes);

        // The small picture, scaled or drawn, is the page at its size.
        QCOMPARE(preview.size(), previewSize);
        const QImage expectedPreview = wholePage(bytes, PageTurn::uprightSize(previewSize, quarterTurns), quarterTurns);
        QVERIFY2(difference(preview, expectedPreview, QRect(QPoint(), previewSize)).first < 4.0,
                 qPrintable(QString::number(difference(preview, expectedPreview, QRect(QPoint(), previewSize)).first)));
    }

    // Tiles of a scan asked one after another (a page scrolled at twice the fitted width) come from
    // the drawing kept for the first while they lie in it; a tile of another page, or of the page at
    // another size, is drawn anew; a document replaced drops the drawing kept for the old one.
    void keptDrawingServesThePageUntilReplaced()
    {
        const QByteArray first = DemoContracts::scannedDocument(2);
        const QByteArray second = writePdf(QStringLiteral("t"), textPages(2));
        const QSize pageSize(2560, 3621); // fits the bound: kept whole
        QVERIFY(pictureSize(pageSize) <= PdfTileRenderer::kKeptBytes);
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(first));
        const QImage expected = wholePage(first, pageSize);
        for (const QRect clip : {QRect(0, 0, 1024, 1024), QRect(1024, 0, 1024, 1024), QRect(0, 1024, 1024, 1024),
                                 QRect(2048, 3072, 512, 549)}) {
            const QImage tile = drawn(renderer, {0, pageSize, clip});
            QCOMPARE(difference(tile, expected, clip).second, 0);
        }
        QCOMPARE(renderer.drawings(), 1);
        QCOMPARE(renderer.keptBytes(), pictureSize(pageSize));
        QVERIFY(!drawn(renderer, {1, pageSize, QRect(0, 0, 1024, 1024)}).isNull());
        QCOMPARE(renderer.drawings(), 2);
        QVERIFY(!drawn(renderer, {1, QSize(1280, 1811), QRect(0, 0, 1024, 1024)}).isNull());
        QCOMPARE(renderer.drawings(), 3);

        QVERIFY(renderer.load(second));
        QCOMPARE(renderer.keptBytes(), 0);
        const QRect clip(0, 0, 1024, 1024);
        const QImage fresh = drawn(renderer, {1, QSize(1280, 1811), clip});
        QCOMPARE(difference(fresh, wholePage(second, QSize(1280, 1811), 0, 1), clip).second, 0);
        const double fromOld = difference(fresh, wholePage(first, QSize(1280, 1811), 0, 1), clip).first;
        QVERIFY2(fromOld > 5.0, qPrintable(QString::number(fromOld)));
        // A document of text draws each tile on its own (a drawing of it costs its pixels alone):
        // nothing is kept.
        QCOMPARE(renderer.drawings(), 4);
        QObject context;
        int left = 2;
        for (const QRect &part : {QRect(0, 0, 1024, 1024), QRect(1024, 0, 256, 1024)})
            renderer.render({0, QSize(1280, 1811), part}, std::make_shared<std::atomic_bool>(false), &context,
                            [&left](const QImage &) { --left; });
        QTRY_COMPARE(left, 0);
        QCOMPARE(renderer.drawings(), 6);
        QCOMPARE(renderer.keptBytes(), 0);
    }

    void pageSizesComeFromTheWorker()
    {
        // Two A4 pages, then a landscape one, then a small one, among many.
        QList<PdfPage> pages = textPages(2);
        pages << textPages(1, QSizeF(842, 595)) << textPages(1, QSizeF(300, 400)) << textPages(96);
        PdfTileRenderer renderer;
        QSignalSpy read(&renderer, &PdfTileRenderer::pageSizesRead);
        QVERIFY(renderer.load(writePdf(QStringLiteral("t"), pages)));
        QCOMPARE(renderer.pageCount(), 100);
        QCOMPARE(renderer.pageSize(0), QSizeF(595, 842));
        QCOMPARE(renderer.pageSize(3), QSizeF(595, 842)); // the first page's size until its own is read
        QCOMPARE(renderer.pageSize(100), QSizeF());
        QTRY_VERIFY(!read.isEmpty() && read.last().at(1).toInt() == 99);
        QCOMPARE(renderer.pageSize(2), QSizeF(842, 595));
        QCOMPARE(renderer.pageSize(3), QSizeF(300, 400));
        QCOMPARE(renderer.pageSize(99), QSizeF(595, 842));
    }

    void goingAwayWithTilesWaiting()
    {
        const QByteArray bytes = writePdf(QStringLiteral("t"), textPages(20));
        int delivered = 0;
        int beforeGoing = 0;
        QObject context;
        {
            PdfTileRenderer renderer;
            QVERIFY(renderer.load(bytes));
            for (int page = 0; page < 20; ++page)
                renderer.render({page, QSize(2000, 2830), QRect(0, 0, 1024, 1024)},
                                std::make_shared<std::atomic_bool>(false), &context,
                                [&delivered](const QImage &) { ++delivered; });
            QTest::qWait(20); // the worker is drawing one of them
            beforeGoing = delivered;
        }
        QTest::qWait(200);
        QCOMPARE(delivered, beforeGoing);
        QVERIFY(beforeGoing < 20);
    }

    void cancelledTilesAreNotDrawn()
    {
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(writePdf(QStringLiteral("t"), textPages(10))));
        QTRY_COMPARE(renderer.pageSize(9), QSizeF(595, 842)); // the worker is idle again
        QObject context;
        int delivered = 0;
        auto cancel = std::make_shared<std::atomic_bool>(false);
        for (int page = 0; page < 10; ++page)
            renderer.render({page, QSize(1190, 1684), QRect(0, 0, 512, 512)}, cancel, &context,
                            [&delivered](const QImage &) { ++delivered; });
        *cancel = true;
        const QImage last = drawn(renderer, {0, QSize(595, 842), QRect(0, 0, 64, 64)});
        QVERIFY(!last.isNull());
        QVERIFY(delivered == 0);
        QVERIFY(renderer.tilesRendered() <= 2); // at most the one under way when they were cancelled, and the last
    }
};

QTEST_MAIN(PdfTilesTest)
#include "test_pdf_tiles.moc"
