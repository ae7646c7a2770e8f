// Every path of the app with the keyboard alone, against the demo server on loopback: once the
// app is up these tests press keys and nothing else (no click, no tap, no wheel), and read where
// the focus is and what the focus frame shows.
#include "app_fixture.h"

#include "demo_contracts.h"
#include "message_box.h"
#include "recording_share_service.h"
#include "share_service.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kLoginPath = QStringLiteral("/api/Auth/Login");
const QString kSearchPath = QStringLiteral("/api/ContratosAdh/GetContracts");

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void loginScreen_data();
    void loginScreen();
    void errorBoxAnsweredByKeys();
    void homeTabOrderTabsAndDrawer();
    void searchOpenPageZoomShareAndBack();
    void rowsByArrowKeys();

private:
    // Starts the app; with `signedIn` the stored user opens the home shell, otherwise the login
    // screen shows.
    bool start(bool signedIn);
    // The focus frame is shown on the control that has the keyboard focus.
    bool frameOnFocus() const;
    UiDriver &ui() { return m_app->ui(); }

    std::unique_ptr<AppFixture> m_app;
    RecordingShareService m_shares;
    QTemporaryDir m_temp;
};

void TestKeyboard::initTestCase()
{
    QVERIFY(m_temp.isValid());
    AppFixture::useFoldersIn(m_temp);
    ShareService::setCurrent(&m_shares);
}

void TestKeyboard::cleanup()
{
    m_app.reset();
    MessageBox::instance()->reset();
}

bool TestKeyboard::start(bool signedIn)
{
    m_app = std::make_unique<AppFixture>();
    return signedIn ? m_app->startSignedIn() : m_app->start() && m_app->waitForScreen("loginPage");
}

bool TestKeyboard::frameOnFocus() const
{
    QQuickItem *frame = m_app->ui().item("focusFrame");
    QQuickItem *focused = m_app->ui().focusedItem();
    return frame && focused && frame->isVisible() && frame->parentItem() == focused && frame->width() > 0
        && frame->height() > 0;
}

void TestKeyboard::loginScreen_data()
{
    QTest::addColumn<QString>("enterFrom");
    QTest::newRow("Enter in the user field") << "userField";
    QTest::newRow("Enter in the password field") << "passwordField";
    QTest::newRow("Enter on the sign-in button") << "loginButton";
}

void TestKeyboard::loginScreen()
{
    QFETCH(QString, enterFrom);
    QVERIFY(start(false));
    // Typing goes to the user name at once.
    QTRY_COMPARE(ui().focusedName(), "userField");
    ui().typeText("demo");
    QCOMPARE(ui().text("userField"), "demo");
    QVERIFY(frameOnFocus());
    // Tab and Shift+Tab go round the form in reading order.
    QCOMPARE(ui().tabSequence(3), QStringList({"passwordField", "loginButton", "userField"}));
    QCOMPARE(ui().tabSequence(3, true), QStringList({"loginButton", "passwordField", "userField"}));
    QVERIFY(ui().tabTo("passwordField"));
    ui().typeText("demo");
    QVERIFY(frameOnFocus());

    QVERIFY(ui().tabTo(enterFrom));
    ui().pressKey(Qt::Key_Return);
    QVERIFY(m_app->waitForScreen("homePage"));
    QCOMPARE(m_app->server().requestsTo(kLoginPath).size(), 1);
    QCOMPARE(m_app->server().requestsTo(kLoginPath).front().body,
             QByteArray(R"({"username":"demo","password":"demo"})"));
}

void TestKeyboard::errorBoxAnsweredByKeys()
{
    QVERIFY(start(false));
    m_app->server().script(kLoginPath, DemoResponse::json(500, "{}"));
    // Enter on the error box's button closes it; so does Escape. The form keeps its focus.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        QTRY_COMPARE(ui().focusedName(), "userField");
        ui().pressKey(Qt::Key_Enter); // the keypad's Enter signs in as Return does
        QVERIFY(ui().waitForDialog("errorDialog"));
        QTRY_COMPARE(ui().focusedName(), "errorDialogButton");
        QVERIFY(frameOnFocus());
        ui().pressKey(key);
        QVERIFY(ui().waitGone("errorDialog"));
        QCOMPARE(MessageBox::instance()->depth(), 0);
        QCOMPARE(m_app->currentScreen(), "loginPage");
    }
    QCOMPARE(m_app->server().requestsTo(kLoginPath).size(), 2);
}

void TestKeyboard::homeTabOrderTabsAndDrawer()
{
    QVERIFY(start(true));
    // Reading order: title bar, the screen's form, its refresh button, the tab bar. The agency
    // selector is empty, so it takes no focus yet.
    const QStringList order{"menuButton",   "formatCombo",   "customerCombo", "cedulaField",    "cedulaClear",
                            "searchButton", "refreshButton", "tabAdhesion",   "tabTerminacion", "tabEstadisticas"};
    QVERIFY(ui().tabTo("menuButton"));
    QCOMPARE(ui().tabSequence(order.size()), order.mid(1) + order.mid(0, 1));
    QStringList backwards = order;
    std::reverse(backwards.begin(), backwards.end());
    QCOMPARE(ui().tabSequence(order.size(), true), backwards);

    // Alt+number selects a tab and puts the focus on it.
    ui().pressKey(Qt::Key_2, Qt::AltModifier);
    QVERIFY(ui().waitFor("terminacionPage"));
    QCOMPARE(ui().focusedName(), "tabTerminacion");
    QVERIFY(frameOnFocus());
    ui().pressKey(Qt::Key_3, Qt::AltModifier);
    QVERIFY(ui().waitFor("statisticsPage"));
    ui().pressKey(Qt::Key_1, Qt::AltModifier);
    QVERIFY(ui().waitFor("adhesionPage"));
    QCOMPARE(ui().focusedName(), "tabAdhesion");
    // Enter on a tab selects it as well.
    QVERIFY(ui().tabTo("tabEstadisticas"));
    ui().pressKey(Qt::Key_Return);
    QVERIFY(ui().waitFor("statisticsPage"));

    // The drawer: Enter on the menu button opens it on its entry, Escape closes it and the focus
    // is on the menu button again.
    QVERIFY(ui().tabTo("menuButton", true));
    ui().pressKey(Qt::Key_Return);
    QVERIFY(ui().waitForDialog("drawer"));
    QTRY_COMPARE(ui().focusedName(), "drawerSignOut");
    QVERIFY(frameOnFocus());
    ui().pressKey(Qt::Key_Escape);
    QVERIFY(ui().waitGone("drawer"));
    QTRY_COMPARE(ui().focusedName(), "menuButton");

    // The sign-out confirmation: the focus is on "Cancelar"; Enter cancels and the drawer stays
    // with its entry focused; Escape cancels too.
    ui().pressKey(Qt::Key_Return);
    QVERIFY(ui().waitForDialog("drawer"));
    QTRY_COMPARE(ui().focusedName(), "drawerSignOut");
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        ui().pressKey(Qt::Key_Return);
        QVERIFY(ui().waitForDialog("signOutDialog"));
        QTRY_COMPARE(ui().focusedName(), "cancelSignOut");
        ui().pressKey(key);
        QVERIFY(ui().waitGone("signOutDialog"));
        QVERIFY(ui().find("drawer")->property("opened").toBool());
        QTRY_COMPARE(ui().focusedName(), "drawerSignOut");
    }
    // Tab moves to "Cerrar sesión", Enter signs out.
    ui().pressKey(Qt::Key_Return);
    QVERIFY(ui().waitForDialog("signOutDialog"));
    QTRY_COMPARE(ui().focusedName(), "cancelSignOut");
    QVERIFY(ui().tabTo("confirmSignOut"));
    ui().pressKey(Qt::Key_Return);
    QVERIFY(m_app->waitForScreen("splashScreen"));
    QVERIFY(m_app->waitForScreen("loginPage"));
    QTRY_COMPARE(ui().focusedName(), "userField");
}

void TestKeyboard::searchOpenPageZoomShareAndBack()
{
    QVERIFY(start(true));
    // A selector: the arrow keys choose its entries, and a choice reloads the dependent list.
    QVERIFY(ui().tabTo("customerCombo"));
    ui().pressKey(Qt::Key_Down);
    QTRY_COMPARE(ui().find("customerCombo")->property("currentIndex").toInt(), 1);
    ui().pressKey(Qt::Key_Up);
    QTRY_COMPARE(ui().find("customerCombo")->property("currentIndex").toInt(), 0);
    QTRY_COMPARE(ui().find("agencyCombo")->property("count").toInt(), 2);
    // Space opens the list, Escape closes it.
    ui().pressKey(Qt::Key_Space);
    auto *popup = ui().find("customerCombo")->property("popup").value<QObject *>();
    QTRY_VERIFY(popup->property("opened").toBool());
    ui().pressKey(Qt::Key_Escape);
    QTRY_VERIFY(!popup->property("visible").toBool());

    // The free text, then the search button: Enter searches.
    QVERIFY(ui().tabTo("cedulaField"));
    ui().typeText("0912345678");
    // Confirming the entry starts nothing: the search is the button's.
    ui().pressKey(Qt::Key_Return);
    QCOMPARE(ui().tabSequence(2), QStringList({"cedulaClear", "searchButton"}));
    QVERIFY(frameOnFocus());
    ui().pressKey(Qt::Key_Return);
    QTRY_COMPARE(m_app->server().requestsTo(kSearchPath).size(), 1);
    QVERIFY(ui().waitGone("progressDialog"));
    // The button's search has been answered, so the server saw any search sent before it: the
    // field's Enter sent none.
    QCOMPARE(m_app->server().requestsTo(kSearchPath).size(), 1);
    QTRY_VERIFY(ui().find("contractRow_0"));
    QTRY_COMPARE(ui().focusedName(), "searchButton");

    // The row is the next stop: Enter opens its document.
    QVERIFY(ui().tabTo("contractRow_0"));
    QVERIFY(frameOnFocus());
    ui().pressKey(Qt::Key_Return);
    QVERIFY(m_app->waitForScreen("pdfScreen"));
    QTRY_COMPARE(ui().text("pageIndicator"), "1 / 3");
    QObject *pdfState = ui().find("pdfState");

    // Pages: Page Down and Page Up, End and Home.
    ui().pressKey(Qt::Key_PageDown);
    QTRY_COMPARE(ui().text("pageIndicator"), "2 / 3");
    ui().pressKey(Qt::Key_End);
    QTRY_COMPARE(ui().text("pageIndicator"), "3 / 3");
    ui().pressKey(Qt::Key_PageDown); // no page after the last
    QCOMPARE(ui().text("pageIndicator"), "3 / 3");
    ui().pressKey(Qt::Key_PageUp);
    QTRY_COMPARE(ui().text("pageIndicator"), "2 / 3");
    ui().pressKey(Qt::Key_Home);
    QTRY_COMPARE(ui().text("pageIndicator"), "1 / 3");

    // Magnification: Ctrl+plus (with or without Shift, or Ctrl+=) and Ctrl+minus go one wheel
    // step; Ctrl+0 fits the width again.
    const auto zoom = [&] { return pdfState->property("zoom").toReal(); };
    ui().pressKey(Qt::Key_Plus, Qt::ControlModifier);
    QTRY_COMPARE(zoom(), 1.25);
    ui().pressKey(Qt::Key_Equal, Qt::ControlModifier);
    QTRY_COMPARE(zoom(), 1.5625);
    ui().pressKey(Qt::Key_Minus, Qt::ControlModifier);
    QTRY_COMPARE(zoom(), 1.25);
    ui().pressKey(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(zoom(), 1.5625);
    ui().pressKey(Qt::Key_0, Qt::ControlModifier);
    QTRY_COMPARE(zoom(), 1.0);

    // The page picker: Enter on its button, the page number typed, Enter goes there.
    QVERIFY(ui().tabTo("pageJump"));
    ui().pressKey(Qt::Key_Return);
    QVERIFY(ui().waitForDialog("pageJumpPopup"));
    QTRY_COMPARE(ui().focusedName(), "pageJumpSpin");
    ui().pressKey(Qt::Key_A, Qt::ControlModifier);
    ui().typeText("3");
    ui().pressKey(Qt::Key_Return);
    QVERIFY(ui().waitGone("pageJumpPopup"));
    QTRY_COMPARE(ui().text("pageIndicator"), "3 / 3");

    // Share from the title bar.
    const qsizetype shares = m_shares.shares().size();
    QVERIFY(ui().tabTo("shareButton"));
    QVERIFY(frameOnFocus());
    ui().pressKey(Qt::Key_Return);
    QTRY_COMPARE(m_shares.shares().size(), shares + 1);
    QVERIFY(m_shares.shares().back().firstFileBytes.startsWith("%PDF-"));

    // Escape goes back: the search is as it was, the focus on the row that opened the document.
    ui().pressKey(Qt::Key_Escape);
    QVERIFY(m_app->waitForScreen("homePage"));
    QTRY_COMPARE(ui().focusedName(), "contractRow_0");
    QCOMPARE(ui().text("cedulaField"), "0912345678");
}

void TestKeyboard::rowsByArrowKeys()
{
    QVERIFY(start(true));
    m_app->server().script(kSearchPath, DemoResponse::json(200, DemoContracts::manyRowsAnswer(40)));
    m_app->window()->resize(360, 640);
    QVERIFY(ui().tabTo("searchButton"));
    ui().pressKey(Qt::Key_Space);
    QTRY_COMPARE(ui().find("resultList")->property("count").toInt(), 40);
    QVERIFY(ui().waitGone("progressDialog"));
    QTRY_COMPARE(ui().focusedName(), "searchButton"); // back where it was before the search

    // The rows are one stop of Tab; the arrow keys, Home and End move between them, and the row
    // with the focus is always in view, clear of the refresh button.
    QCOMPARE(ui().tabSequence(1), QStringList{"contractRow_0"});
    const auto focusedRowInView = [&] {
        QQuickItem *row = ui().focusedItem();
        const QRectF rect = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        QQuickItem *refresh = ui().item("refreshButton");
        return ui().visibleArea(row).adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect)
            && rect.bottom() <= refresh->mapToScene(QPointF(0, 0)).y() + 0.5;
    };
    for (int i = 1; i <= 12; ++i) {
        ui().pressKey(Qt::Key_Down);
        QTRY_COMPARE(ui().focusedName(), QStringLiteral("contractRow_%1").arg(i));
        QVERIFY2(focusedRowInView(), qPrintable(ui().focusedName()));
    }
    ui().pressKey(Qt::Key_End);
    QTRY_COMPARE(ui().focusedName(), "contractRow_39");
    QVERIFY(focusedRowInView());
    ui().pressKey(Qt::Key_Up);
    QTRY_COMPARE(ui().focusedName(), "contractRow_38");
    // Tab leaves the rows for the refresh button, Shift+Tab comes back to the same row.
    QCOMPARE(ui().tabSequence(1), QStringList{"refreshButton"});
    QCOMPARE(ui().tabSequence(1, true), QStringList{"contractRow_38"});
    ui().pressKey(Qt::Key_Home);
    QTRY_COMPARE(ui().focusedName(), "contractRow_0");
    // Shift+Tab from the rows goes up to the form, which scrolls back into view.
    QCOMPARE(ui().tabSequence(1, true), QStringList{"searchButton"});
    QVERIFY(frameOnFocus());
    QQuickItem *search = ui().item("searchButton");
    QVERIFY(ui().visibleArea(search).contains(search->mapRectToScene(QRectF(0, 0, search->width(), search->height()))));
    QCOMPARE(m_app->server().requestsTo(kSearchPath).size(), 1);
}

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
