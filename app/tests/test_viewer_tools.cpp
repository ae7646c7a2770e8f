// What people do with a contract once it is open, on the viewer's own types against documents
// with known text at known places: find (count, order, the page of each match, a match across a
// line break, case and accent folding, no match, the marks drawn where the words are), copy (a
// known line to the clipboard, a scanned page that says it has no text), print (the chosen pages,
// in order, to a PDF file as the print dialog's choices set it, each matching the viewer's drawing)
// and quarter turns (a turned tile is the turned page).

#include "page_turn.h"
#include "pdf_find_model.h"
#include "pdf_page_item.h"
#include "pdf_print_job.h"
#include "pdf_text_selection.h"
#include "pdf_tile_renderer.h"
#include "known_document.h"
#include "pdf_writer.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrinter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The pages of every match, in the model's order, walked with next() from the first.
QList<int> matchPages(PdfFindModel &find)
{
    QList<int> pages;
    for (int i = 0; i < find.count(); ++i) {
        pages << find.currentPage();
        find.next();
    }
    return pages;
}

// A document read from memory, as the viewer reads it.
struct BareDocument
{
    explicit BareDocument(const QByteArray &bytes)
    {
        source.setData(bytes);
        source.open(QIODevice::ReadOnly);
        document.load(&source);
    }
    QBuffer source;
    QPdfDocument document;
};

bool tinted(QRgb pixel)
{
    // The marks are yellow and orange over black text on white: far more red than blue.
    return qRed(pixel) - qBlue(pixel) > 60;
}

double meanDifference(const QImage &a, const QImage &b)
{
    qint64 difference = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            difference += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return double(difference) / (a.width() * a.height());
}

// The page as the viewer draws it: one tile of the whole page, from its worker.
QImage viewerDrawn(PdfTileRenderer &renderer, int page, QSize size)
{
    QImage image;
    QObject context;
    renderer.render({page, size, QRect(QPoint(0, 0), size)}, std::make_shared<std::atomic_bool>(false), &context,
                    [&image](const QImage &drawn) { image = drawn; });
    return QTest::qWaitFor([&image] { return !image.isNull(); }, 20000) ? image : QImage(size, QImage::Format_RGB32);
}

QImage drawnWhole(QPdfDocument &document, int page, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).drawImage(0, 0, document.render(page, size));
    return image;
}

} // namespace

class ViewerToolsTest : public QObject
{
    Q_OBJECT

    QByteArray m_bytes;

    bool waitSearched(PdfFindModel &find)
    {
        return QTest::qWaitFor([&find] { return !find.searching(); }, 20000);
    }

private slots:
    void initTestCase() { m_bytes = writePdf(QStringLiteral("conocido"), KnownDocument::pages()); }

    void findsAsPeopleType_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("status");
        QTest::newRow("accents and case") << QStringLiteral("peña") << QList<int>{0, 3, 3} << QStringLiteral("1 de 3");
        QTest::newRow("upper case without accent")
            << QStringLiteral("PENA") << QList<int>{0, 3, 3} << QStringLiteral("1 de 3");
        QTest::newRow("across a line break")
            << QStringLiteral("clausula  decima") << QList<int>{1} << QStringLiteral("1 de 1");
        QTest::newRow("a word placed on pages 2 and 4")
            << QStringLiteral(" zafiro ") << QList<int>{1, 3} << QStringLiteral("1 de 2");
        QTest::newRow("an identity number")
            << QStringLiteral("0912345678") << QList<int>{0} << QStringLiteral("1 de 1");
        QTest::newRow("no match") << QStringLiteral("inexistente") << QList<int>{} << QStringLiteral("Sin resultados");
    }
    void findsAsPeopleType()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, pages);
        QFETCH(QString, status);
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(m_bytes));
        PdfFindModel find;
        find.setDocument(&renderer);
        find.setText(typed);
        QVERIFY(waitSearched(find));
        QCOMPARE(find.count(), int(pages.size()));
        QCOMPARE(find.statusText(), status);
        QCOMPARE(matchPages(find), pages);
        if (!pages.isEmpty()) {
            QCOMPARE(find.currentIndex(), 0); // round the end, back to the first
            QCOMPARE(find.spokenStatus(),
                     QStringLiteral("Resultado 1 de %1, página %2").arg(pages.size()).arg(pages.first() + 1));
            QTRY_VERIFY(!find.currentRect().isEmpty());
        } else {
            QCOMPARE(find.currentPage(), -1);
        }
    }

    void startsAtThePageShownAndMovesBothWays()
    {
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(m_bytes));
        PdfFindModel find;
        find.setDocument(&renderer);
        find.setStartPage(2);
        QSignalSpy moved(&find, &PdfFindModel::currentMatchMoved);
        find.setText(QStringLiteral("peña"));
        QVERIFY(waitSearched(find));
        QCOMPARE(find.currentPage(), 3);
        // The view is sent to the match when it becomes current and when its place is known, not
        // each time pages before it come in (the user may have scrolled away meanwhile).
        QTRY_VERIFY(!find.currentRect().isEmpty());
        QCOMPARE(moved.size(), 2);
        QCOMPARE(find.statusText(), QStringLiteral("2 de 3")); // the match on page 1 comes before it
        find.previous();
        QCOMPARE(find.currentPage(), 0);
        find.previous(); // round the start, to the last
        QCOMPARE(find.currentIndex(), 2);
        QCOMPARE(find.currentPage(), 3);
        find.setText(QString());
        QCOMPARE(find.count(), 0);
        QCOMPARE(find.statusText(), QString());
    }

    void aScanHasNothingToFind()
    {
        QList<PdfPage> pages = KnownDocument::pages().mid(4, 1);
        pages << pages.first();
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(writePdf(QStringLiteral("escaneado"), pages)));
        PdfFindModel find;
        find.setDocument(&renderer);
        find.setText(QStringLiteral("contrato"));
        QVERIFY(waitSearched(find));
        QCOMPARE(find.count(), 0);
        QCOMPARE(find.statusText(), PdfFindModel::noTextStatus);
        QCOMPARE(find.spokenStatus(), PdfFindModel::noTextStatus);
    }

    void marksAreDrawnWhereTheWordsAre()
    {
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(m_bytes));
        PdfFindModel find;
        find.setDocument(&renderer);
        QQuickWindow window;
        window.resize(600, 850);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PdfPageItem page(window.contentItem());
        page.setDocument(&renderer);
        page.setPage(3);
        page.setFindModel(&find);
        page.setSize(QSizeF(595, 842));
        find.setText(QStringLiteral("peña"));
        QVERIFY(waitSearched(find));
        QTRY_COMPARE(page.markCount(), 2);
        QTRY_VERIFY(page.upToDate());
        const QImage grab = window.grabWindow();
        const qreal ratio = grab.devicePixelRatio();
        QList<QRectF> places;
        for (const QRectF &rect : find.marksOnPage(3))
            places << page.fromPageRect(rect);
        // Inside each word's rectangle most pixels are tinted; outside them, none.
        for (const QRectF &place : std::as_const(places)) {
            const QRect pixels =
                QRectF(place.topLeft() * ratio, place.size() * ratio).toAlignedRect().adjusted(1, 1, -1, -1);
            int marked = 0;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    marked += tinted(grab.pixel(x, y));
            QVERIFY2(marked > pixels.width() * pixels.height() / 2,
                     qPrintable(QStringLiteral("%1 of %2").arg(marked).arg(pixels.width() * pixels.height())));
        }
        int strays = 0;
        for (int y = 0; y < grab.height(); y += 2)
            for (int x = 0; x < grab.width(); x += 2) {
                const QPointF at(x / ratio, y / ratio);
                const bool inside = std::any_of(places.cbegin(), places.cend(), [&at](const QRectF &rect) {
                    return rect.adjusted(-2, -2, 2, 2).contains(at);
                });
                strays += !inside && tinted(grab.pixel(x, y));
            }
        QCOMPARE(strays, 0);
    }

    void copiesASelectedLine()
    {
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(m_bytes));
        // Where the line is: its run of text on the first page.
        BareDocument bare(m_bytes);
        QPdfDocument &document = bare.document;
        const QPdfSelection whole = document.getAllText(0);
        const qsizetype at = whole.text().indexOf(KnownDocument::line);
        QVERIFY(at >= 0);
        const QRectF line =
            document.getSelectionAtIndex(0, int(at), int(KnownDocument::line.size())).boundingRectangle();

        PdfTextSelection selection;
        selection.setDocument(&renderer);
        QSignalSpy changed(&selection, &PdfTextSelection::selectionChanged);
        selection.select(0, QPointF(line.left() + 0.5, line.center().y()),
                         QPointF(line.right() - 0.5, line.center().y()));
        QTRY_VERIFY(selection.hasSelection());
        QCOMPARE(selection.text(), KnownDocument::line);
        QVERIFY(!selection.marksOnPage(0).isEmpty());
        QVERIFY(selection.marksOnPage(1).isEmpty());
        QGuiApplication::clipboard()->clear();
        QVERIFY(selection.copy());
        QCOMPARE(QGuiApplication::clipboard()->text(), KnownDocument::line);

        // From the left margin to past the line's end, and the same backwards: the whole line.
        for (const auto &[start, end] : {std::pair{QPointF(20, line.center().y()), QPointF(580, line.center().y())},
                                         {QPointF(580, line.center().y()), QPointF(20, line.center().y())}}) {
            selection.clear();
            selection.select(0, start, end);
            QTRY_VERIFY(selection.hasSelection());
            QCOMPARE(selection.text(), KnownDocument::line);
        }
        // From the margin above the first line to the middle of the blank under the line: both lines.
        const QRectF first = document.getAllText(0).bounds().value(1).boundingRect(); // after the heading
        selection.clear();
        selection.select(0, QPointF(20, first.top() - 4), QPointF(580, line.bottom() + 3));
        QTRY_VERIFY(selection.hasSelection());
        QVERIFY2(selection.text().endsWith(KnownDocument::line), qPrintable(selection.text()));
        QVERIFY2(selection.text().contains(QStringLiteral("Cédula del cliente")), qPrintable(selection.text()));

        // All of a page: its lines, one per line.
        selection.selectAll(1);
        QTRY_COMPARE(selection.page(), 1);
        QVERIFY(selection.copy());
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("cláusula\ndécima")));
    }

    void aScannedPageSaysItHasNoText()
    {
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(m_bytes));
        PdfTextSelection selection;
        selection.setDocument(&renderer);
        QSignalSpy notice(&selection, &PdfTextSelection::noticeChanged);
        selection.selectAll(4);
        QVERIFY(notice.wait(10000));
        QCOMPARE(selection.notice(), PdfTextSelection::noTextNotice);
        QVERIFY(!selection.hasSelection());
        QVERIFY(!selection.copy());
        // A page with text clears the notice.
        selection.selectAll(0);
        QTRY_VERIFY(selection.hasSelection());
        QCOMPARE(selection.notice(), QString());
    }

    void printsTheChosenPagesInOrder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QList<int>>("printed");
        QTest::newRow("pages 2 to 4") << 2 << 4 << 1 << QList<int>{1, 2, 3};
        QTest::newRow("page 1, two copies") << 1 << 1 << 2 << QList<int>{0, 0};
    }
    void printsTheChosenPagesInOrder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, copies);
        QFETCH(QList<int>, printed);
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(m_bytes));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("impreso.pdf"));
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        printer->setResolution(200);
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setFullPage(true);
        printer->setPageMargins(QMarginsF(0, 0, 0, 0));
        printer->setPrintRange(QPrinter::PageRange);
        printer->setFromTo(from, to);
        printer->setCopyCount(copies);

        PdfPrintJob job;
        job.setDocument(&renderer);
        QSignalSpy finished(&job, &PdfPrintJob::finished);
        const QList<int> pages = job.chosenPages(*printer);
        QCOMPARE(pages, printed);
        QVERIFY(job.start(std::move(printer), pages));
        QVERIFY(job.running());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(job.pagesDone(), int(printed.size()));

        QFile output(file);
        QVERIFY(output.open(QIODevice::ReadOnly));
        BareDocument printedFile(output.readAll());
        QPdfDocument &result = printedFile.document;
        QCOMPARE(result.pageCount(), int(printed.size()));
        const QSize size(298, 421);
        for (int i = 0; i < printed.size(); ++i) {
            const QImage paper = drawnWhole(result, i, size);
            const double difference = meanDifference(paper, viewerDrawn(renderer, printed.at(i), size));
            QVERIFY2(difference < 4.0, qPrintable(QStringLiteral("printed page %1: %2").arg(i + 1).arg(difference)));
            // The printed page is the picture, not the text, so the order is the pictures' order:
            // each is nearer its own page than to the next one of the document.
            const int other = (printed.at(i) + 1) % 4;
            QVERIFY(meanDifference(paper, viewerDrawn(renderer, other, size)) > difference);
        }
    }

    void cancelStopsAPrint()
    {
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(writePdf(QStringLiteral("largo"), QList<PdfPage>(30, KnownDocument::pages().first()))));
        QTemporaryDir dir;
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath(QStringLiteral("cancelado.pdf")));
        printer->setResolution(300);
        PdfPrintJob job;
        job.setDocument(&renderer);
        QSignalSpy finished(&job, &PdfPrintJob::finished);
        QSignalSpy progress(&job, &PdfPrintJob::progressChanged);
        QVERIFY(job.start(std::move(printer), job.chosenPages(QPrinter())));
        QCOMPARE(job.pagesTotal(), 30);
        QTRY_VERIFY(job.pagesDone() >= 1);
        job.cancel();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(!job.running());
        const int done = job.pagesDone();
        // Nothing more is printed: a tile asked for after the cancel comes back with no band behind it.
        PdfTileRenderer::Tile tile{0, QSize(64, 64), QRect(0, 0, 64, 64)};
        bool drawn = false;
        renderer.render(tile, std::make_shared<std::atomic_bool>(false), &job,
                        [&drawn](const QImage &) { drawn = true; });
        QTRY_VERIFY(drawn);
        QCOMPARE(job.pagesDone(), done);
        QVERIFY(done < 30);
    }

    void turnedTilesAreTheTurnedPage_data()
    {
        QTest::addColumn<int>("turns");
        QTest::newRow("a quarter") << 1;
        QTest::newRow("a half") << 2;
        QTest::newRow("three quarters") << 3;
    }
    void turnedTilesAreTheTurnedPage()
    {
        QFETCH(int, turns);
        PdfTileRenderer renderer;
        QVERIFY(renderer.load(m_bytes));
        BareDocument bare(m_bytes);
        QPdfDocument &document = bare.document;
        const QSize upright(600, 849);
        const QImage turned = drawnWhole(document, 0, upright).transformed(QTransform().rotate(90.0 * turns));
        const QSize pageSize = turned.size();
        QCOMPARE(pageSize, PageTurn::turnedSize(QSizeF(upright), turns).toSize());
        for (const QRect &clip :
             {QRect(0, 0, 256, 256), QRect(pageSize.width() - 300, 100, 300, 256), QRect(QPoint(0, 0), pageSize)}) {
            QImage tile;
            QObject context;
            renderer.render({0, pageSize, clip, turns}, std::make_shared<std::atomic_bool>(false), &context,
                            [&tile](const QImage &image) { tile = image; });
            QTRY_VERIFY(!tile.isNull());
            QCOMPARE(tile.size(), clip.size());
            const double difference = meanDifference(tile, turned.copy(clip));
            QVERIFY2(difference < 1.0,
                     qPrintable(QStringLiteral("%1: %2").arg(QString::number(clip.x()), QString::number(difference))));
        }
        // A match's place follows the turn, and a point of the turned page goes back where it was.
        const QRectF word(100, 200, 50, 12);
        const QRectF there = PageTurn::toTurned(word, QSizeF(upright), turns);
        QCOMPARE(PageTurn::toUpright(there, PageTurn::turnedSize(QSizeF(upright), turns), turns), word);
    }
};

QTEST_MAIN(ViewerToolsTest)
#include "test_viewer_tools.moc"
