// Find, copy and turn in the real viewer against the demo server, the way people use a contract:
// keys alone (Ctrl+F, typing, Enter and Shift+Enter, F3, Escape; Ctrl+A and Ctrl+C; Ctrl+R), the
// title bar's and the find field's buttons, a mouse drag over a line, and what a screen reader
// reads of the count.

#include "app_fixture.h"
#include "known_document.h"
#include "message_box.h"
#include "pdf_page_item.h"
#include "pdf_print_job.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPrinter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestViewerScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findByKeysAndButtons();
    void copyAPageAndAScan();
    void dragSelectsALine();
    void pressAndHoldSelectsOnTouch();
    void turnThePages();
    void printShowsProgressAndCancels();

private:
    UiDriver &ui() { return m_app->ui(); }
    // The page item of `page` while the view holds it.
    PdfPageItem *pageItem(int page) const;
    // True when some of the page shows in the page view.
    bool pageShows(int page) const;

    std::unique_ptr<AppFixture> m_app;
    QTemporaryDir m_temp;
};

void TestViewerScreen::initTestCase()
{
    QVERIFY(m_temp.isValid());
    AppFixture::useFoldersIn(m_temp);
}

void TestViewerScreen::init()
{
    m_app = std::make_unique<AppFixture>();
    QVERIFY(m_app->startSignedIn());
    m_app->window()->resize(1280, 800);
    QVERIFY(!m_app
                 ->openViewerOf(QStringLiteral("2024/01/C9001.pdf"),
                                writePdf(QStringLiteral("conocido"), KnownDocument::pages()))
                 .isEmpty());
    QTRY_COMPARE(ui().text("pageIndicator"), QStringLiteral("1 / 5"));
    QTRY_VERIFY(pageItem(0) && pageItem(0)->upToDate());
}

void TestViewerScreen::cleanup()
{
    m_app.reset();
    MessageBox::instance()->reset();
}

PdfPageItem *TestViewerScreen::pageItem(int page) const
{
    // The pages the view has made: the ones near what shows.
    QQuickItem *view = m_app->ui().item(QStringLiteral("pdfPageView"));
    auto *content = view ? view->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return nullptr;
    for (QQuickItem *child : content->childItems()) {
        auto *item = qobject_cast<PdfPageItem *>(child);
        if (item && item->page() == page && item->isVisible())
            return item;
    }
    return nullptr;
}

bool TestViewerScreen::pageShows(int page) const
{
    PdfPageItem *item = pageItem(page);
    QQuickItem *view = m_app->ui().item(QStringLiteral("pdfPageView"));
    if (!item || !view)
        return false;
    const QRectF inView = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
    return inView.intersects(QRectF(0, 0, view->width(), view->height()));
}

void TestViewerScreen::findByKeysAndButtons()
{
    QVERIFY(!ui().item("findBar")->isVisible());
    ui().pressKey(Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(ui().item("findBar")->isVisible());
    QTRY_COMPARE(ui().focusedName(), QStringLiteral("findField"));
    ui().typeText(QStringLiteral("peña"));
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("1 de 3"));
    QCOMPARE(ui().accessibleName("findStatus"), QStringLiteral("Resultado 1 de 3, página 1"));
    QTRY_VERIFY(pageItem(0)->markCount() == 1);

    // Enter goes on to the next match, on page 4: the view shows it; Shift+Enter back.
    ui().pressKey(Qt::Key_Return);
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("2 de 3"));
    QTRY_COMPARE(ui().text("pageIndicator"), QStringLiteral("4 / 5"));
    QTRY_VERIFY(pageShows(3));
    QCOMPARE(ui().accessibleName("findStatus"), QStringLiteral("Resultado 2 de 3, página 4"));
    ui().pressKey(Qt::Key_Return, Qt::ShiftModifier);
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("1 de 3"));
    QTRY_VERIFY(pageShows(0));
    // F3 and Shift+F3 do the same, round the ends.
    ui().pressKey(Qt::Key_F3, Qt::ShiftModifier);
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("3 de 3"));
    ui().pressKey(Qt::Key_F3);
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("1 de 3"));
    // The arrow buttons.
    QVERIFY(ui().click("findNext"));
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("2 de 3"));
    QVERIFY(ui().click("findPrevious"));
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("1 de 3"));
    QCOMPARE(ui().accessibleName("findNext"), QStringLiteral("Resultado siguiente"));
    QCOMPARE(ui().accessibleName("findButton"), QStringLiteral("Buscar en el documento"));

    // Nothing found says so.
    QVERIFY(ui().enterText("findField", QStringLiteral("inexistente")));
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("Sin resultados"));
    QVERIFY(!ui().item("findNext")->isEnabled());

    // Escape closes the field first (its marks go), then leaves the viewer.
    QVERIFY(ui().enterText("findField", QStringLiteral("zafiro")));
    QTRY_COMPARE(ui().text("findStatus"), QStringLiteral("1 de 2"));
    ui().pressKey(Qt::Key_Escape);
    QTRY_VERIFY(!ui().item("findBar")->isVisible());
    QCOMPARE(m_app->currentScreen(), QStringLiteral("pdfScreen"));
    QTRY_VERIFY(!pageItem(1) || pageItem(1)->markCount() == 0);
    ui().pressKey(Qt::Key_Escape);
    QVERIFY(m_app->waitForScreen("homePage"));
}

void TestViewerScreen::copyAPageAndAScan()
{
    QGuiApplication::clipboard()->clear();
    ui().pressKey(Qt::Key_A, Qt::ControlModifier);
    QTRY_COMPARE(ui().find("textSelection")->property("page").toInt(), 0);
    QTRY_VERIFY(pageItem(0)->markCount() > 0);
    ui().pressKey(Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("Cédula del cliente: 0912345678\n")
                                                              + KnownDocument::line));

    // The last page is a scan: Ctrl+A there says it has no text, and copies nothing new.
    ui().pressKey(Qt::Key_End);
    QTRY_COMPARE(ui().text("pageIndicator"), QStringLiteral("5 / 5"));
    ui().pressKey(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(ui().waitFor("selectionNotice"));
    QVERIFY(ui().text("selectionNotice").contains(QStringLiteral("no tiene texto")));
    QCOMPARE(ui().find("textSelection")->property("hasSelection").toBool(), false);
}

void TestViewerScreen::dragSelectsALine()
{
    PdfPageItem *page = pageItem(0);
    // The line's place on the page, from the document's own text.
    QObject *find = ui().find("findModel");
    find->setProperty("text", KnownDocument::line);
    QTRY_VERIFY(!find->property("currentRect").toRectF().isEmpty());
    const QRectF line = page->fromPageRect(find->property("currentRect").toRectF());
    find->setProperty("text", QString());
    const QPointF from = page->mapToScene(QPointF(line.left() + 1, line.center().y()));
    const QPointF to = page->mapToScene(QPointF(line.right() - 1, line.center().y()));
    QWindow *window = m_app->window();
    QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window, (from + (to - from) * step / 10).toPoint(), 10);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to.toPoint(), 10);
    QTRY_COMPARE(ui().find("textSelection")->property("text").toString(), KnownDocument::line);
    ui().pressKey(Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), KnownDocument::line);
}

void TestViewerScreen::pressAndHoldSelectsOnTouch()
{
    PdfPageItem *page = pageItem(0);
    QObject *find = ui().find("findModel");
    const auto placeOf = [&](const QString &text) {
        find->setProperty("text", text);
        if (!QTest::qWaitFor([&] { return !find->property("currentRect").toRectF().isEmpty(); }))
            return QRectF();
        return page->fromPageRect(find->property("currentRect").toRectF());
    };
    const QRectF line = placeOf(KnownDocument::line);
    const QRectF word = placeOf(QStringLiteral("PEÑA"));
    find->setProperty("text", QString());
    QVERIFY(!word.isEmpty());
    const QPoint from = page->mapToScene(QPointF(word.left() + 1, word.center().y())).toPoint();
    const QPoint to = page->mapToScene(QPointF(line.right() - 1, line.center().y())).toPoint();
    QObject *view = ui().find("pdfPageView");
    QObject *selection = ui().find("textSelection");
    const qreal contentY = view->property("contentY").toReal();

    // Held on "PEÑA": its line; then the finger moves to the line's end: from the word on.
    QPointingDevice *touch = QTest::createTouchDevice();
    QTest::touchEvent(m_app->window(), touch).press(0, from);
    QTRY_COMPARE_WITH_TIMEOUT(selection->property("text").toString(), KnownDocument::line, 5000);
    for (int step = 1; step <= 10; ++step) {
        QTest::touchEvent(m_app->window(), touch).move(0, from + (to - from) * step / 10);
        QTest::qWait(10);
    }
    QTRY_COMPARE(selection->property("text").toString(), QStringLiteral("PEÑA firma aquí."));
    QTest::touchEvent(m_app->window(), touch).release(0, to);
    QCOMPARE(view->property("contentY").toReal(), contentY); // the pages stayed where they were
    QTRY_VERIFY(view->property("interactive").toBool());
}

void TestViewerScreen::turnThePages()
{
    QObject *state = ui().find("pdfState");
    const QSizeF upright = pageItem(0)->size();
    QVERIFY(upright.height() > upright.width());
    ui().pressKey(Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(state->property("quarterTurns").toInt(), 1);
    QTRY_VERIFY(pageItem(0) && pageItem(0)->height() < pageItem(0)->width());
    QCOMPARE(pageItem(0)->quarterTurns(), 1);
    QTRY_VERIFY(pageItem(0)->upToDate());
    QCOMPARE(ui().accessibleName("rotateButton"), QStringLiteral("Girar páginas"));
    // On another page, a turn keeps that page in sight.
    ui().pressKey(Qt::Key_PageDown);
    ui().pressKey(Qt::Key_PageDown);
    QTRY_COMPARE(ui().text("pageIndicator"), QStringLiteral("3 / 5"));
    ui().pressKey(Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(state->property("quarterTurns").toInt(), 2);
    QTRY_VERIFY(pageShows(2));
    QCOMPARE(ui().text("pageIndicator"), QStringLiteral("3 / 5"));
    ui().pressKey(Qt::Key_Home);
    for (int turn = 3; turn <= 4; ++turn)
        QVERIFY(ui().click("rotateButton"));
    QTRY_COMPARE(state->property("quarterTurns").toInt(), 0);
    QTRY_COMPARE(pageItem(0)->size(), upright);
    // Find marks follow the turn: the match's place is on the turned page, inside it.
    ui().pressKey(Qt::Key_R, Qt::ControlModifier);
    ui().pressKey(Qt::Key_F, Qt::ControlModifier);
    ui().typeText(QStringLiteral("0912345678"));
    QObject *find = ui().find("findModel");
    QTRY_VERIFY(!find->property("currentRect").toRectF().isEmpty());
    const QRectF place = pageItem(0)->fromPageRect(find->property("currentRect").toRectF());
    QVERIFY(QRectF(0, 0, pageItem(0)->width(), pageItem(0)->height()).contains(place));
    QVERIFY(place.height() > place.width()); // a word on a page turned sideways runs down
    QVERIFY(ui().item("printButton")->isVisible());
    QCOMPARE(ui().accessibleName("printButton"), QStringLiteral("Imprimir"));
}

void TestViewerScreen::printShowsProgressAndCancels()
{
    // What the print dialog sets when the user asks for many copies of the whole document, to a PDF
    // file: a long print, with its progress on the screen and Cancel.
    auto *job = qobject_cast<PdfPrintJob *>(ui().find("printJob"));
    QVERIFY(job);
    QTemporaryDir dir;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(dir.filePath(QStringLiteral("copias.pdf")));
    printer->setResolution(300);
    printer->setCopyCount(40);
    const QList<int> pages = job->chosenPages(*printer);
    QCOMPARE(pages.size(), 200);
    QSignalSpy finished(job, &PdfPrintJob::finished);
    QVERIFY(job->start(std::move(printer), pages));
    QVERIFY(ui().waitForDialog("printProgress"));
    QTRY_VERIFY(ui().text("printProgressText").startsWith(QStringLiteral("Imprimiendo página ")));
    QVERIFY(ui().text("printProgressText").endsWith(QStringLiteral(" de 200")));
    // While it prints, the viewer's keys wait: Escape does not leave.
    ui().pressKey(Qt::Key_Escape);
    QCOMPARE(m_app->currentScreen(), QStringLiteral("pdfScreen"));
    QVERIFY(ui().click("printCancel"));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(job->pagesDone() < 200);
    QVERIFY(ui().waitGone("printProgress"));
    ui().pressKey(Qt::Key_Escape);
    QVERIFY(m_app->waitForScreen("homePage"));
}

QTEST_MAIN(TestViewerScreen)
#include "test_viewer_screen.moc"
