// The two contract search screens and the document viewer, driven through their real controls
// against the demo server on loopback.

#include "app_fixture.h"

#include "app_settings.h"
#include "diagnostics.h"
#include "navigator.h"
#include "document_download_cache.h"
#include "message_box.h"
#include "desktop_share_sheet.h"
#include "share_folder.h"
#include "recording_share_service.h"
#include "share_service.h"
#include "demo_contracts.h"
#include "pdf_page_item.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QPainter>
#include <QPdfDocument>
#include <QPointingDevice>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One address answers for all three option lists, so counting its requests is not enough. The
// "option" text in the body tells the lists apart: "1" asks for the formats, "2" for the customers
// and "3" for the agencies of the customer whose id is sent as value1.
const QString optionsPath = QStringLiteral("/api/Options/GetValue");
// Both screens post their search here. The typeContract text in the body is what separates them.
const QString searchPath = QStringLiteral("/api/ContratosAdh/GetContracts");

// Everything a test needs to tell the two screens apart.
struct Screen
{
    QString tab;   // objectName of the home shell's tab
    QString page;  // objectName of the screen
    QString state; // objectName of its state object
    // Sent as text in the search body and also handed to DemoContracts::search, so the rows a test
    // expects come from the same value the screen must send.
    QString typeContract;
    // The two screens show the same pair of texts in opposite order. With true, the specific text
    // is the title and "Error al conectarse al site" the body; with false it is the other way
    // round. It also marks the one screen that logs a "to navigate:" line.
    bool ownErrorBox; // adhesion: first text as title
};

// The home shell opens on this screen, so openScreen only waits for its page and never presses its
// tab. Its two start-up requests are therefore in the server's record of every test.
const Screen adhesion{"tabAdhesion", "adhesionPage", "adhesionState", "1", true};
const Screen termination{"tabTerminacion", "terminacionPage", "terminationState", "2", false};

} // namespace

// Lets QVariant carry the type, which QTest::addColumn and QFETCH rely on. The macro has to stand
// at global scope, after the type is complete.
Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(DemoResponse)

class TestContractScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs this before each data row, not once per test function, so every row starts with
    // an application and a demo server of its own.
    void init();
    // QtTest also runs this after a row that failed halfway, which is why closing the application
    // and clearing the dialogs belongs here and not at the end of a test.
    void cleanup();

    void startupLoadsFormatsAndCustomers_data() { screens(); }
    void startupLoadsFormatsAndCustomers();
    void choicesReloadDependentLists_data() { screens(); }
    void choicesReloadDependentLists();
    void searchSendsFilterAndListsRows_data() { screens(); }
    void searchSendsFilterAndListsRows();
    void clearButtonEmptiesFieldOnly();
    void startupErrorBoxes_data() { screens(); }
    void startupErrorBoxes();
    void optionListErrorBoxes_data();
    void optionListErrorBoxes();
    void silentOptionFailures_data();
    void silentOptionFailures();
    void searchFailuresCloseProgressAndShowBox_data();
    void searchFailuresCloseProgressAndShowBox();
    void backOnProgressAbandonsTheSearch();
    void leavingTheViewerEndsItsFetch();
    void positionBeyondListShowsNothingAndSendsEmpty();
    void answerAfterScreenDiscardedIsDropped();
    void documentMissingShowsBox_data();
    void documentMissingShowsBox();
    void documentOpensViewerAndShares();
    void viewerTellsWhenADocumentCannotOpen_data();
    void viewerTellsWhenADocumentCannotOpen();
    void viewerShowsWhatTheStoreHoldsNow_data();
    void viewerShowsWhatTheStoreHoldsNow();
    void shareTakesOnlyACompleteDocument_data();
    void shareTakesOnlyACompleteDocument();
    void leavingTabStartsAfresh();
    void newSearchWhileRowsAreMade();
    void everyControlReachable_data();
    void everyControlReachable();
    void viewerMagnifiesAndLeavesWithBack();
    void viewerDrawsOnlyWhatShows();
    void selectorEntriesArePlainText();
    void desktopShareSheet();

private:
    void screens();
    bool openScreen(const Screen &screen);
    QObject *state(const Screen &screen) const { return m_app->ui().find(screen.state); }
    QList<nlohmann::json> bodies(const QString &path) const;
    bool waitRequests(const QString &path, int count) const;
    // Waits for the one error box and returns {title, body}; closes it with its button.
    QPair<QString, QString> takeErrorBox();
    bool noDialogLeft() const { return MessageBox::instance()->depth() == 0; }
    // Searches the demo contract of identity 0912345678 and opens its viewer; the viewer's own
    // fetch gets `viewerAnswer`. Returns the store path of the document ("" on failure).
    QString openViewer(const DemoResponse &viewerAnswer);
    // Searches the adhesion contracts for identity 0912345678 and waits for its row.
    bool searchDemoContract();
    // With LUMAR_SCREENSHOT_DIR set, keeps a picture of the window under that name.
    void snap(const QString &name);

    // Rebuilt for each data row by init and released by cleanup. The data functions run before
    // init, so they must not touch it.
    std::unique_ptr<AppFixture> m_app;
    // Filled by the observer set in initTestCase and emptied by init. Tests clear it again just
    // before the step whose lines they look for, so that a line from an earlier step cannot
    // satisfy the check.
    QStringList m_lines;
    // Lives for the whole run and keeps the shares of earlier rows. Tests therefore note its size
    // first and expect that number plus one, not a fixed count.
    RecordingShareService m_shares;
    // Holds the application's folders, the helper program and the saved copy of the share test. It
    // is deleted together with the test object.
    QTemporaryDir m_temp;
};

void TestContractScreens::screens()
{
    // The column name must match the variable name given to QFETCH in each test that uses this
    // table, otherwise the test aborts.
    QTest::addColumn<Screen>("screen");
    QTest::newRow("adhesion") << adhesion;
    QTest::newRow("termination") << termination;
}

void TestContractScreens::initTestCase()
{
    QVERIFY(m_temp.isValid());
    // Must come before the first AppFixture is built, so that the application works in the
    // temporary folder and not in the account's own.
    AppFixture::useFoldersIn(m_temp);
    ShareService::setCurrent(&m_shares);
    // The observer captures this object and stays set for all tests. Lines written while a fixture
    // starts or closes land in m_lines too, and init drops them.
    Diagnostics::setObserver([this](const QString &line) { m_lines << line; });
}

void TestContractScreens::init()
{
    m_lines.clear();
    // The splash routing is not part of these tests: the home shell is opened directly with the
    // login result of user 42.
    m_app = std::make_unique<AppFixture>(24 * 3600 * 1000);
    // The server and the window must be up before the home shell can be shown. If either check
    // fails, QtTest skips the test itself but still calls cleanup.
    QVERIFY(m_app->start());
    QVERIFY2(m_app->showHome(), qPrintable(m_app->currentScreen()));
}

void TestContractScreens::cleanup()
{
    // The application goes first, while the message box object, shared by the whole process, still
    // exists. Resetting that one afterwards keeps a dialog left open by a failed row from being
    // counted by noDialogLeft in the next.
    m_app.reset();
    MessageBox::instance()->reset();
}

// Brings the wanted screen to the front and reports failure as false, because the QtTest check
// macros can only be used in functions that return nothing. Callers wrap it in QVERIFY.
bool TestContractScreens::openScreen(const Screen &screen)
{
    // The other screen is reached by way of the adhesion screen. Waiting until that one has sent
    // both start-up requests fixes the count at 2, so that later requests can be attributed to the
    // screen opened next.
    if (screen.page != adhesion.page) {
        if (!m_app->ui().waitFor(adhesion.page) || !waitRequests(optionsPath, 2))
            return false;
        // Drops the adhesion screen's own lines. Without this its "to navigate:" line would be
        // taken for one of the termination screen.
        m_lines.clear();
        if (!m_app->ui().click(screen.tab))
            return false;
    }
    // The page item alone is not enough: the tests read the state object, so both must be there.
    return m_app->ui().waitFor(screen.page) && state(screen);
}

void TestContractScreens::snap(const QString &name)
{
    const QString dir = qEnvironmentVariable("LUMAR_SCREENSHOT_DIR");
    if (dir.isEmpty() || !m_app->window())
        return;
    QTest::qWait(400); // let dialogs and pages finish their transitions
    QDir().mkpath(dir);
    m_app->window()->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Returns the bodies sent to one address, in the order the server recorded them.
QList<nlohmann::json> TestContractScreens::bodies(const QString &path) const
{
    QList<nlohmann::json> out;
    // Parsing is told not to throw: a body that is not JSON gives a discarded value in its place,
    // so the list stays as long as the list of requests.
    for (const DemoRequest &request : m_app->server().requestsTo(path))
        out << nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    return out;
}

bool TestContractScreens::waitRequests(const QString &path, int count) const
{
    // qWaitFor keeps the event loop running between its tries, which lets the application send and
    // the dialogs move while the test waits. It gives up after five seconds.
    return QTest::qWaitFor([&] { return m_app->server().requestsTo(path).size() >= count; }, 5000);
}

QPair<QString, QString> TestContractScreens::takeErrorBox()
{
    // Without a box in time the result is a pair of empty texts, which cannot equal the expected
    // pair, so the caller's comparison fails and needs no null check.
    QObject *box = m_app->ui().waitForDialog(QStringLiteral("errorDialog"));
    if (!box)
        return {};
    // Read before the button is pressed, since the dialog may be gone afterwards.
    const QPair<QString, QString> texts{box->property("title").toString(), box->property("text").toString()};
    m_app->ui().click(QStringLiteral("errorDialogButton"));
    // Waits for the closing to finish, so that noDialogLeft can be asked right after this call.
    m_app->ui().waitGone(QStringLiteral("errorDialog"));
    return texts;
}

void TestContractScreens::startupLoadsFormatsAndCustomers()
{
    QFETCH(Screen, screen);
    QVERIFY(openScreen(screen));
    const int before = screen.page == adhesion.page ? 0 : 2;
    QVERIFY(waitRequests(optionsPath, before + 2));
    // Both lists in, and the app's requests after them seen: an agency request would be there.
    QTRY_VERIFY(m_app->ui().find("customerCombo")->property("count").toInt() > 0);
    QTRY_VERIFY(m_app->ui().find("formatCombo")->property("count").toInt() > 0);
    QVERIFY(m_app->settle());
    const QList<DemoRequest> requests = m_app->server().requestsTo(optionsPath).mid(before);
    QCOMPARE(requests.size(), 2); // no agency request
    QStringList seen;
    for (const DemoRequest &request : requests) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.headerCount("Content-Type"), 1);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
        seen << QString::fromUtf8(request.body);
    }
    seen.sort();
    QCOMPARE(
        seen,
        (QStringList{R"({"option":"1","userid":"42","value1":""})", R"({"option":"2","userid":"42","value1":""})"}));

    // The first entries show as chosen; the agency selector stays empty and closed.
    QTRY_COMPARE(m_app->ui().find("formatCombo")->property("currentText").toString(),
                 DemoContracts::formats().front().description);
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("currentText").toString(),
                 DemoContracts::customers().front().description);
    QObject *agency = m_app->ui().find("agencyCombo");
    QCOMPARE(agency->property("count").toInt(), 0);
    QVERIFY(!agency->property("enabled").toBool());

    const bool navigateLine = m_lines.contains("to navigate:" + m_app->server().site() + ":"
                                               + QString::number(m_app->server().port()) + optionsPath);
    QCOMPARE(navigateLine, screen.ownErrorBox); // only the adhesion screen writes it
}

void TestContractScreens::choicesReloadDependentLists()
{
    QFETCH(Screen, screen);
    QVERIFY(openScreen(screen));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    QTRY_COMPARE(m_app->ui().find("formatCombo")->property("count").toInt(), 3);
    m_app->server().clearRequests();

    // Choosing the customer already shown still loads its agencies, with its id as value1.
    QVERIFY(m_app->ui().chooseComboEntry("customerCombo", 0));
    QVERIFY(waitRequests(optionsPath, 1));
    QCOMPARE(QString::fromUtf8(m_app->server().requestsTo(optionsPath).front().body),
             R"({"option":"3","userid":"42","value1":"8"})");
    QTRY_COMPARE(m_app->ui().find("agencyCombo")->property("currentText").toString(), "Agencia Guayaquil Norte");

    // The customer whose optionid is 17 sends "17".
    m_app->server().clearRequests();
    QVERIFY(m_app->ui().chooseComboEntry("customerCombo", 2));
    QVERIFY(waitRequests(optionsPath, 1));
    QCOMPARE(bodies(optionsPath).front()["value1"], "17");
    QTRY_COMPARE(m_app->ui().find("agencyCombo")->property("count").toInt(), 3);

    // Another format reloads the customers with the start-up request and keeps the position.
    m_app->server().clearRequests();
    QVERIFY(m_app->ui().chooseComboEntry("formatCombo", 1));
    QVERIFY(waitRequests(optionsPath, 1));
    QVERIFY(m_app->settle());
    QCOMPARE(m_app->server().requestsTo(optionsPath).size(), 1);
    QCOMPARE(QString::fromUtf8(m_app->server().requestsTo(optionsPath).front().body),
             R"({"option":"2","userid":"42","value1":""})");
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("currentIndex").toInt(), 2);
    QCOMPARE(state(screen)->property("currentIndexCustomer").toLongLong(), 2);
}

void TestContractScreens::searchSendsFilterAndListsRows()
{
    QFETCH(Screen, screen);
    QVERIFY(openScreen(screen));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    QVERIFY(m_app->ui().chooseComboEntry("customerCombo", 0));
    QTRY_COMPARE(m_app->ui().find("agencyCombo")->property("count").toInt(), 2);
    // The blanks on both sides are deliberate test data: the request body, the log line and the
    // expected rows below all keep them, so trimming anywhere on the way would be noticed.
    QVERIFY(m_app->ui().enterText("cedulaField", QStringLiteral(" 0912 ")));
    m_lines.clear();
    // Set up before the tap, because the progress dialog may open and close again before a later
    // check could look for it. The spy still has its arguments afterwards.
    QSignalSpy opened(MessageBox::instance(), &MessageBox::opened);

    QVERIFY(m_app->ui().click("searchButton"));
    QVERIFY(waitRequests(searchPath, 1));
    // Waiting for the request first matters: before the tap takes effect no dialog is open either,
    // and this would pass at once.
    QTRY_VERIFY(noDialogLeft());
    QCOMPARE(opened.size(), 1);
    // In the arguments of opened, position 1 is the kind of box, 2 its title and 3 its text.
    QCOMPARE(opened.front().at(1).toInt(), int(MessageBox::Progress));
    QCOMPARE(opened.front().at(3).toString(), "Realizando consulta");

    const DemoRequest request = m_app->server().requestsTo(searchPath).front();
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
    QCOMPARE(QString::fromUtf8(request.body),
             R"({"typeContract":")" + screen.typeContract
                 + R"(","userid":"42","customerid":"8","agencyid":"3","formatid":"1","cedula":" 0912 "})");
    const QString address = m_app->server().site() + ":" + QString::number(m_app->server().port()) + searchPath;
    QVERIFY2(m_lines.contains("ON:" + address + " - Call for: typeContract=" + screen.typeContract
                              + ", userid=42, customerid8, agencyid=3, formatid=1, cedula: 0912 "),
             qPrintable(m_lines.join('\n')));

    // Rows of the demo data for that filter: identity 0912... under customer 8, agency 3, format 1.
    const auto expected = DemoContracts::search(screen.typeContract, "8", "3", "1", " 0912 ");
    // Guards the rest of the test: with no expected rows the count check could pass on an empty
    // list, and expected.front() would be invalid.
    QVERIFY(!expected.isEmpty());
    QObject *list = m_app->ui().find("resultList");
    QTRY_COMPARE(list->property("count").toInt(), int(expected.size()));
    // The count can be right before the row item has been created, so the row itself is waited for
    // separately.
    QTRY_VERIFY(m_app->ui().find("contractRow_0"));
    snap(screen.page + "_results");
    auto *row = m_app->ui().item("contractRow_0");
    // The texts sit at some depth inside the row, so all its descendants are collected and
    // filtered by name. The comparison relies on the title coming before the subtitle in that
    // order.
    const auto labels = row->findChildren<QQuickItem *>();
    QStringList texts;
    for (QQuickItem *label : labels)
        if (label->objectName() == "rowTitle" || label->objectName() == "rowSubtitle")
            texts << label->property("text").toString();
    const DemoContract &first = expected.front();
    QCOMPARE(texts, (QStringList{"8 - " + QString::number(first.contractID), first.applicant + "\n" + first.vehicle}));

    // Refresh repeats the same search.
    QVERIFY(m_app->ui().click("refreshButton"));
    QVERIFY(waitRequests(searchPath, 2));
    // The whole body is compared, so a refresh that lost the agency or the typed identity would
    // fail even if it listed the same rows.
    QCOMPARE(m_app->server().requestsTo(searchPath).at(1).body, request.body);
    QTRY_COMPARE(list->property("count").toInt(), int(expected.size()));
}

void TestContractScreens::clearButtonEmptiesFieldOnly()
{
    QVERIFY(openScreen(adhesion));
    QVERIFY(waitRequests(optionsPath, 2));
    QVERIFY(m_app->ui().enterText("cedulaField", "ABC"));
    QCOMPARE(state(adhesion)->property("cedulaController").toString(), "ABC");
    const qsizetype before = m_app->server().requests().size();
    QVERIFY(m_app->ui().click("cedulaClear"));
    QTRY_COMPARE(m_app->ui().text("cedulaField"), QString());
    QCOMPARE(state(adhesion)->property("cedulaController").toString(), QString());
    QVERIFY(m_app->settle());
    QCOMPARE(m_app->server().requests().size(), before + 1); // the settling request alone
}

void TestContractScreens::startupErrorBoxes()
{
    QFETCH(Screen, screen);
    QVERIFY(openScreen(adhesion));
    QVERIFY(waitRequests(optionsPath, 2));
    // The failing answers must meet the start-up loads of a newly built screen. The adhesion
    // screen has already loaded by now, so it is left and its page waited away before the script
    // is set.
    QVERIFY(m_app->ui().click("tabEstadisticas"));
    QVERIFY(m_app->ui().waitGone(adhesion.page));
    // The format and the customer request of the screen both get status 500.
    m_app->server().script(optionsPath, DemoResponse::json(500, "{}"), 2);
    // Both boxes lie on top of each other, so their texts are taken from the signal's arguments
    // and not from the dialogs on show.
    QSignalSpy opened(MessageBox::instance(), &MessageBox::opened);
    QVERIFY(m_app->ui().click(screen.tab));
    QVERIFY(m_app->ui().waitFor(screen.page));
    QTRY_COMPARE(MessageBox::instance()->depth(), 2);
    snap(screen.page + "_start_errors");
    QList<QPair<QString, QString>> boxes;
    for (const QList<QVariant> &box : opened) {
        QCOMPARE(box.at(1).toInt(), int(MessageBox::ErrorBox));
        boxes.append({box.at(2).toString(), box.at(3).toString()});
    }
    // Either answer may arrive first. Sorting both lists makes the comparison independent of that
    // order.
    std::sort(boxes.begin(), boxes.end());
    // Both boxes sit on top of each other; each closes with its button.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(m_app->ui().waitForDialog("errorDialog"));
        QVERIFY(m_app->ui().click("errorDialogButton"));
        // The depth goes from 2 to 1 on the first pass and to 0 on the second, which shows that
        // one press closes one box.
        QTRY_COMPARE(MessageBox::instance()->depth(), 1 - i);
    }
    const QString site = "Error al conectarse al site";
    QList<QPair<QString, QString>> expected;
    // The texts are matched letter for letter, and the customer text differs between the two
    // screens in more than its place.
    if (screen.ownErrorBox)
        expected = {{"Errro al recuperar Customer", site}, {"Errro al recuperar Formatos", site}};
    else
        expected = {{site, "Errro al recuperar Formatos"}, {site, "Error al recuperar Customer"}};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(boxes, expected);
    QVERIFY(noDialogLeft());
}

void TestContractScreens::optionListErrorBoxes_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    const QString site = "Error al conectarse al site";
    QTest::newRow("adhesion customers") << adhesion << "customer"
                                        << "Errro al recuperar Customer" << site;
    QTest::newRow("adhesion agencies") << adhesion << "agency"
                                       << "Errro al recuperar Agencias" << site;
    QTest::newRow("termination customers") << termination << "customer" << site << "Error al recuperar Customer";
    QTest::newRow("termination agencies") << termination << "agency" << site << "Errro al recuperar Agencias";
}

void TestContractScreens::optionListErrorBoxes()
{
    QFETCH(Screen, screen);
    QFETCH(QString, list);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QVERIFY(openScreen(screen));
    // The start-up loads must be over before the script is set. The scripted answer goes to the
    // next request on this address, and that has to be the reload the test triggers.
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    // The body by itself would pass for a successful answer. Sent with status 500 it must still
    // count as a failure, so the status is decisive and no entry is taken from the data.
    m_app->server().script(optionsPath, DemoResponse::json(500, R"({"result":1,"data":[{"optionid":1}]})"), 1);
    if (list == "customer")
        QVERIFY(m_app->ui().chooseComboEntry("formatCombo", 0)); // reloads the customers
    else
        QVERIFY(m_app->ui().chooseComboEntry("customerCombo", 1)); // loads the agencies
    QVERIFY(m_app->ui().waitForDialog("errorDialog"));
    snap(screen.page + "_" + list + "_error");
    QCOMPARE(takeErrorBox(), qMakePair(title, body));
    QVERIFY(noDialogLeft());
    const QString combo = list == "customer" ? "customerCombo" : "agencyCombo";
    // A failed load empties the list and does not leave the earlier entries: the customers fall
    // from 3 to 0.
    QCOMPARE(m_app->ui().find(combo)->property("count").toInt(), 0);
}

void TestContractScreens::silentOptionFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::newRow("result 0") << QByteArray(R"({"result":0,"data":[{"optionid":1,"description":"A"}],"message":"no"})")
                              << 200 << false;
    QTest::newRow("result text 1") << QByteArray(R"({"result":"1","data":[{"optionid":1,"description":"A"}]})") << 200
                                   << false;
    QTest::newRow("empty data") << QByteArray(R"({"result":1,"data":[],"message":""})") << 200 << false;
    QTest::newRow("not json") << QByteArray("<html>") << 200 << false;
    QTest::newRow("no answer") << QByteArray() << 0 << true;
}

void TestContractScreens::silentOptionFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, drop);
    QVERIFY(openScreen(adhesion));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    DemoResponse response = DemoResponse::json(status, body);
    response.drop = drop;
    m_app->server().script(optionsPath, response, 1);
    m_app->server().clearRequests();
    QVERIFY(m_app->ui().chooseComboEntry("formatCombo", 0));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 0);
    QVERIFY(m_app->settle());
    QCOMPARE(m_app->server().requestsTo(optionsPath).size(), 1); // a dropped connection is not retried
    QVERIFY(noDialogLeft());
    QCOMPARE(m_app->ui().find("customerCombo")->property("currentIndex").toInt(), -1);
}

void TestContractScreens::searchFailuresCloseProgressAndShowBox_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("drop");
    // A well-formed success with no rows. Paired with status 500 it shows that the status is
    // looked at before the body.
    const QByteArray envelope = R"({"result":1,"data":[],"message":""})";
    for (const Screen &screen : {adhesion, termination}) {
        const QByteArray name = screen.page.toLatin1();
        QTest::newRow(name + " status 500") << screen << 500 << envelope << false;
        QTest::newRow(name + " status 404") << screen << 404 << QByteArray() << false;
        QTest::newRow(name + " dropped connection") << screen << 0 << QByteArray() << true;
        QTest::newRow(name + " body not json") << screen << 200 << QByteArray("{\"result\":1,") << false;
        // Readable JSON with result 1, but data is null instead of an array. That counts as a
        // failure, unlike an empty array.
        QTest::newRow(name + " no data array") << screen << 200 << QByteArray(R"({"result":1,"data":null})") << false;
    }
}

void TestContractScreens::searchFailuresCloseProgressAndShowBox()
{
    QFETCH(Screen, screen);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, drop);
    QVERIFY(openScreen(screen));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    // Rows of an earlier search are cleared by the failing one.
    QVERIFY(m_app->ui().click("searchButton"));
    // There must be rows to lose. On a list that was empty from the start, the zero counts below
    // would prove nothing.
    QTRY_VERIFY(m_app->ui().find("resultList")->property("count").toInt() > 0);
    QVERIFY(m_app->ui().waitGone("progressDialog"));

    DemoResponse response = DemoResponse::json(status, body);
    response.drop = drop;
    // The status 500 rows take a picture while the progress dialog is up, and snap waits 400 ms
    // before it does. With 1200 ms the answer leaves room for that; 400 ms is enough when the
    // dialog is just looked for.
    response.delayMs = status == 500 ? 1200 : 400; // long enough to see the progress dialog
    m_app->server().script(searchPath, response, 1);
    m_app->server().clearRequests();
    QVERIFY(m_app->ui().click("searchButton"));
    QVERIFY(m_app->ui().waitForDialog("progressDialog"));
    // Checked while the answer is still on its way: the old rows disappear when the search starts,
    // not when it fails.
    QCOMPARE(m_app->ui().find("resultList")->property("count").toInt(), 0);
    if (status == 500) {
        snap(screen.page + "_search_progress");
        QVERIFY(m_app->ui().waitForDialog("errorDialog"));
        snap(screen.page + "_search_error");
    }
    const QString site = "Error al conectarse al site";
    const QString data = "Error al recuperar datos";
    QCOMPARE(takeErrorBox(), screen.ownErrorBox ? qMakePair(data, site) : qMakePair(site, data));
    // The progress dialog must be gone as well, not merely hidden under the error box, since the
    // depth counts both.
    QVERIFY(noDialogLeft());
    QCOMPARE(m_app->ui().find("resultList")->property("count").toInt(), 0);
    QCOMPARE(m_app->server().requestsTo(searchPath).size(), 1); // one request per tap, whatever the transport
}

void TestContractScreens::backOnProgressAbandonsTheSearch()
{
    QVERIFY(openScreen(adhesion));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    QVERIFY(m_app->ui().click("searchButton"));
    QTRY_VERIFY(m_app->ui().find("resultList")->property("count").toInt() > 0);
    QVERIFY(m_app->ui().waitGone("progressDialog"));
    const int rows = m_app->ui().find("resultList")->property("count").toInt();

    // Back on the progress dialog of a request the server never answers gives the request up on
    // the wire: its connection closes. A user on a bad network may do so again and again.
    constexpr int attempts = 8; // more than the connections Qt opens to one host
    const auto giveUp = [&](const QString &tap, const QString &path, int sent) {
        QVERIFY(m_app->ui().click(tap));
        QVERIFY(m_app->ui().waitForDialog("progressDialog"));
        QVERIFY(waitRequests(path, sent));
        const int whileWaiting = m_app->server().openConnections();
        QTest::keyClick(m_app->window(), Qt::Key_Escape);
        QVERIFY(m_app->ui().waitGone("progressDialog"));
        QVERIFY(noDialogLeft());
        QTRY_COMPARE(m_app->server().openConnections(), whileWaiting - 1);
    };
    DemoResponse stuck = DemoResponse::json(200, R"({"result":1,"data":[],"message":""})");
    stuck.held = true;
    m_app->server().script(searchPath, stuck, attempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        giveUp("searchButton", searchPath, 1 + attempt);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_app->ui().find("resultList")->property("count").toInt(), rows);
    }
    // Late answers are not applied, and the next search is served at once.
    m_app->server().releaseHeld();
    QVERIFY(m_app->settle()); // the late answers have come
    QCOMPARE(m_app->ui().find("resultList")->property("count").toInt(), rows);
    QVERIFY(noDialogLeft());
    QVERIFY(m_app->ui().click("searchButton"));
    QTRY_COMPARE(m_app->server().requestsTo(searchPath).size(), attempts + 2);
    QVERIFY(m_app->ui().waitGone("progressDialog"));
    QCOMPARE(m_app->ui().find("resultList")->property("count").toInt(), rows);

    // The same for the document check of a row: no viewer opens afterwards.
    const DemoContract first = DemoContracts::search("1", "8", "", "1", "").front();
    QString storePath = "/" + first.path;
    storePath.replace('/', '\\');
    storePath[0] = '/';
    DemoResponse slowDocument = DemoResponse::bytes(200, "application/pdf", DemoContracts::document(first.path));
    slowDocument.held = true;
    m_app->server().script(storePath, slowDocument, attempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        giveUp("contractRow_0", storePath, attempt);
        if (QTest::currentTestFailed())
            return;
    }
    m_app->server().releaseHeld();
    QVERIFY(m_app->settle()); // the late answers have come
    QCOMPARE(m_app->currentScreen(), QStringLiteral("homePage"));
    QVERIFY(noDialogLeft());
    QVERIFY(m_app->ui().click("contractRow_0"));
    QVERIFY(m_app->waitForScreen("pdfScreen"));
}

void TestContractScreens::leavingTheViewerEndsItsFetch()
{
    DemoResponse never = DemoResponse::bytes(200, "application/pdf", "%PDF-");
    never.held = true;
    const QString storePath = openViewer(never);
    QVERIFY(!storePath.isEmpty());
    QVERIFY(waitRequests(storePath, 1));
    const int whileLoading = m_app->server().openConnections();
    QVERIFY(m_app->ui().click("pdfBack"));
    QVERIFY(m_app->waitForScreen("homePage"));
    QTRY_COMPARE(m_app->server().openConnections(), whileLoading - 1);
}

void TestContractScreens::positionBeyondListShowsNothingAndSendsEmpty()
{
    QVERIFY(openScreen(adhesion));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    // Before any customer was chosen the agency list is empty: the search sends no agency id.
    QVERIFY(m_app->ui().click("searchButton"));
    QVERIFY(waitRequests(searchPath, 1));
    QCOMPARE(bodies(searchPath).back()["agencyid"], "");
    QVERIFY(m_app->ui().waitGone("progressDialog"));

    QVERIFY(m_app->ui().chooseComboEntry("customerCombo", 2));
    QTRY_COMPARE(m_app->ui().find("agencyCombo")->property("count").toInt(), 3);

    // The customers come back with two entries: position 2 is beyond the list.
    m_app->server().script(
        optionsPath,
        DemoResponse::json(
            200, R"({"result":1,"data":[{"optionid":8,"description":"A"},{"optionid":12,"description":"B"}]})"),
        1);
    QVERIFY(m_app->ui().chooseComboEntry("formatCombo", 0));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 2);
    QCOMPARE(m_app->ui().find("customerCombo")->property("currentIndex").toInt(), -1);
    QCOMPARE(m_app->ui().find("customerCombo")->property("displayText").toString(), QString());
    QVERIFY(m_app->ui().click("searchButton"));
    QVERIFY(waitRequests(searchPath, 2));
    QCOMPARE(bodies(searchPath).back()["customerid"], "");
    QCOMPARE(bodies(searchPath).back()["agencyid"], "6"); // the agency position still holds
    QVERIFY(m_app->ui().waitGone("progressDialog"));

    // A reload with enough entries shows the kept position again.
    QVERIFY(m_app->ui().chooseComboEntry("formatCombo", 0));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("currentIndex").toInt(), 2);
    QCOMPARE(m_app->ui().find("customerCombo")->property("currentText").toString(), "Importadora Sierra Norte");
}

void TestContractScreens::answerAfterScreenDiscardedIsDropped()
{
    QVERIFY(openScreen(adhesion));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    // While its screen is open, a status 500 on this load opens an error box. The absence of a box
    // below therefore shows that the answer was dropped, not that it was harmless.
    DemoResponse slow = DemoResponse::json(500, "{}");
    slow.delayMs = 400;
    m_app->server().script(optionsPath, slow, 1);
    QVERIFY(m_app->ui().chooseComboEntry("formatCombo", 0)); // customer load under way
    QVERIFY(m_app->ui().click("tabEstadisticas"));
    QVERIFY(m_app->ui().waitGone(adhesion.page));
    // Longer than the 400 ms delay of the answer, so it would have arrived by now.
    QTest::qWait(700);
    QVERIFY(noDialogLeft()); // its error box would belong to a screen that is gone
}

void TestContractScreens::documentMissingShowsBox_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<bool>("drop");
    QTest::newRow("adhesion 404") << adhesion << false;
    QTest::newRow("termination 404") << termination << false;
    QTest::newRow("adhesion no answer") << adhesion << true;
}

void TestContractScreens::documentMissingShowsBox()
{
    QFETCH(Screen, screen);
    QFETCH(bool, drop);
    QVERIFY(openScreen(screen));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    // Customer 8, agency 4 holds a contract with a document; the first row without one is scripted away.
    QVERIFY(m_app->ui().click("searchButton"));
    QTRY_VERIFY(m_app->ui().find("contractRow_0"));
    QVERIFY(m_app->ui().waitGone("progressDialog"));
    const auto rows = DemoContracts::search(screen.typeContract, "8", "", "1", "");
    const DemoContract &first = rows.front();
    QString storePath = "/" + first.path;
    storePath.replace('/', '\\');
    storePath[0] = '/';
    DemoResponse missing = DemoResponse::notFound();
    missing.drop = drop;
    missing.delayMs = 400;
    m_app->server().script(storePath, missing, 1);
    m_lines.clear();

    QVERIFY(m_app->ui().click("contractRow_0"));
    QObject *progress = m_app->ui().waitForDialog("progressDialog");
    QVERIFY(progress);
    QCOMPARE(progress->property("text").toString(), "Consultando documento:\n" + first.applicant.mid(1, 29));
    if (!drop)
        snap(screen.page + "_document_progress");
    QVERIFY(m_app->ui().waitForDialog("errorDialog"));
    if (!drop)
        snap(screen.page + "_document_error");
    const QString title = "Error al recuperar contrato";
    const QString body = "Documento no se encuentra disponible o no ha sido generado aún.\n"
                         "Coordine con el administrador la generación del contrato antes de visualizar.";
    QCOMPARE(takeErrorBox(), qMakePair(title, body));
    QVERIFY(noDialogLeft());
    QCOMPARE(m_app->currentScreen(), QStringLiteral("homePage"));
    const QString address = m_app->server().site() + ":" + QString::number(m_app->server().port()) + "/"
        + QString(first.path).replace('/', '\\');
    QVERIFY2(m_lines.contains("TO LOAD:" + address), qPrintable(m_lines.join('\n')));
    const QList<DemoRequest> requests = m_app->server().requestsTo(storePath);
    QCOMPARE(requests.size(), 1);                         // one request per tap, whatever the transport
    QCOMPARE(requests.front().method, QByteArray("GET")); // a plain GET on the wire, without a body
    QVERIFY(requests.front().body.isEmpty());
    QCOMPARE(requests.front().target, ("/" + QString(first.path).replace('/', "%5C")).toLatin1());
}

void TestContractScreens::documentOpensViewerAndShares()
{
    QVERIFY(searchDemoContract());
    const DemoContract contract = DemoContracts::search("1", "8", "", "1", "0912345678").front();
    QVERIFY(contract.hasDocument);

    // The tap's check gets the document at once, and the viewer shows what it received.
    QString storePath = "/" + contract.path;
    storePath.replace('/', '\\');
    storePath[0] = '/';
    const QString title = "8 - " + QString::number(contract.contractID) + "[" + contract.applicant + "]";
    m_app->server().script(storePath,
                           DemoResponse::bytes(200, "application/pdf", DemoContracts::document(contract.path)), 1);
    QVERIFY(m_app->ui().click("contractRow_0"));
    QVERIFY(m_app->waitForScreen("pdfScreen"));
    QVERIFY(noDialogLeft());
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "1 / 3");
    QCOMPARE(m_app->server().requestsTo(storePath).size(), 1);
    QVERIFY(m_app->ui().click("pdfBack"));
    QVERIFY(m_app->waitForScreen("homePage"));

    // A viewer opened without a check fetches the document itself; that fetch is held back until
    // the share below has run, so the share runs while the viewer still shows its progress indicator.
    DemoResponse held = DemoResponse::bytes(200, "application/pdf", DemoContracts::document(contract.path));
    held.held = true;
    m_app->server().script(storePath, held, 1);
    Navigator::instance()->showViewer(AppSettings::baseURLDocuments() + storePath, title);
    QVERIFY(m_app->waitForScreen("pdfScreen"));
    QObject *pdfState = m_app->ui().find("pdfState");
    QVERIFY(pdfState);
    QSignalSpy loadingChanged(pdfState, SIGNAL(isLoadingChanged()));
    // The second request is the viewer's: it has taken the held answer before the share asks.
    QTRY_COMPARE(m_app->server().requestsTo(storePath).size(), 2);
    QVERIFY(m_app->ui().item("pdfLoading")->isVisible());
    const qsizetype earlier = m_shares.shares().size();
    QVERIFY(m_app->ui().click("shareButton"));
    QTRY_COMPARE(m_shares.shares().size(), earlier + 1);
    QVERIFY(pdfState->property("isLoading").toBool());
    QVERIFY(loadingChanged.isEmpty());
    QVERIFY(m_app->ui().item("pdfLoading")->isVisible());
    QVERIFY(m_shares.shares().back().firstFileBytes.startsWith("%PDF-"));
    QCOMPARE(m_app->ui().text("pdfTitle"), title);

    // The held document arrives: the progress indicator gives way to the pages.
    m_app->server().releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(!loadingChanged.isEmpty(), 10000);
    QVERIFY(!pdfState->property("isLoading").toBool());
    QVERIFY(!m_app->ui().item("pdfLoading")->isVisible());
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "1 / 3");
    snap("pdf_viewer");

    // The page buttons carry their tooltips and move through the pages.
    for (const auto &[name, tip] : {std::pair{"pageFirst", "First"},
                                    {"pagePrevious", "Previous"},
                                    {"pageNext", "Next"},
                                    {"pageLast", "Last"},
                                    {"pageJump", "Jump"}}) {
        QObject *button = m_app->ui().find(name);
        QVERIFY2(button, name);
        QQmlExpression toolTip(qmlContext(button), button, QStringLiteral("ToolTip.text"));
        QCOMPARE(toolTip.evaluate().toString(), QString(tip));
    }
    QVERIFY(m_app->ui().click("pageLast"));
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "3 / 3");
    snap("pdf_viewer_last_page");

    // Share: a new download written to the temporary folder, named after the last part.
    const qsizetype before = m_shares.shares().size();
    m_lines.clear();
    QVERIFY(m_app->ui().click("shareButton"));
    QTRY_COMPARE(m_shares.shares().size(), before + 1);
    QCOMPARE(m_app->server().requestsTo(storePath).size(), 4); // check, viewer, two shares
    const auto &share = m_shares.shares().back();
    const QString fileName = contract.path.section('/', -1);
    QVERIFY(ShareFolder::path().startsWith(m_temp.filePath("cache")));
    QCOMPARE(share.paths.size(), 1);
    QCOMPARE(QFileInfo(share.paths.front()).fileName(), fileName);
    QCOMPARE(QFileInfo(QFileInfo(share.paths.front()).absolutePath()).absolutePath(), ShareFolder::path());
    // The copy and its folder are the account's alone.
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(share.paths.front()).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(ShareFolder::path()).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(QFileInfo(share.paths.front()).absolutePath()).permissions() & others,
             QFileDevice::Permissions());
    QCOMPARE(share.text, "Compartido " + fileName);
    QCOMPARE(share.firstFileBytes, DemoContracts::document(contract.path));
    QVERIFY(share.firstFileBytes.startsWith("%PDF-"));
    QVERIFY(m_lines.contains("filename:" + fileName));

    // Back returns to the search with the same results.
    QVERIFY(m_app->ui().click("pdfBack"));
    QVERIFY(m_app->waitForScreen("homePage"));
    QCOMPARE(m_app->ui().find("resultList")->property("count").toInt(), 1);
    QCOMPARE(m_app->ui().text("cedulaField"), "0912345678");

    // A second look: the tap asks the store again, and the viewer shows what that check received.
    const qsizetype requestsBefore = m_app->server().requestsTo(storePath).size();
    QVERIFY(m_app->ui().click("contractRow_0"));
    QVERIFY(m_app->waitForScreen("pdfScreen"));
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "1 / 3");
    QCOMPARE(m_app->server().requestsTo(storePath).size(), requestsBefore + 1);
}

bool TestContractScreens::searchDemoContract()
{
    if (!openScreen(adhesion))
        return false;
    QObject *customers = m_app->ui().find("customerCombo");
    return QTest::qWaitFor([customers] { return customers->property("count").toInt() == 3; })
        && m_app->ui().enterText("cedulaField", "0912345678") && m_app->ui().click("searchButton")
        && QTest::qWaitFor([this] { return m_app->ui().find("contractRow_0") != nullptr; })
        && m_app->ui().waitGone("progressDialog");
}

QString TestContractScreens::openViewer(const DemoResponse &viewerAnswer)
{
    // The empty text covers a search screen that did not open. The fixture does the rest, and
    // callers verify that the path is not empty before they go on.
    return openScreen(adhesion) ? m_app->openViewer(QStringLiteral("0912345678"), viewerAnswer) : QString();
}

void TestContractScreens::viewerTellsWhenADocumentCannotOpen_data()
{
    const QByteArray document = DemoContracts::document(
        DemoContracts::search("1", "8", "", "1", "0912345678").front().path);
    QTest::addColumn<DemoResponse>("answer");
    DemoResponse cut = DemoResponse::bytes(200, "application/pdf", document);
    cut.cutAt = document.size() / 2;
    QTest::newRow("body cut off") << cut;
    QTest::newRow("not a document") << DemoResponse::bytes(200, "application/pdf", "%PDF-1.4\nbroken");
    QTest::newRow("error page") << DemoResponse::bytes(500, "text/html", "<html>error</html>");
    DemoResponse dropped;
    dropped.drop = true;
    QTest::newRow("no answer") << dropped;
}

void TestContractScreens::viewerTellsWhenADocumentCannotOpen()
{
    QFETCH(DemoResponse, answer);
    const QString storePath = openViewer(answer);
    QVERIFY(!storePath.isEmpty());
    QTRY_VERIFY(m_app->ui().item("pdfFailure") && m_app->ui().item("pdfFailure")->isVisible());
    QCOMPARE(m_app->ui().text("pdfFailure"), "No se pudo abrir el documento.");
    QVERIFY(!m_app->ui().item("pdfLoading")->isVisible());
    snap("pdf_viewer_failure");
    // One request: the tap's check, whose answer the viewer shows (or the viewer's own fetch,
    // for an answer that opens no viewer from a tap).
    QCOMPARE(m_app->server().requestsTo(storePath).size(), 1);

    // Share still fetches the document anew, and Back still leaves.
    const qsizetype before = m_shares.shares().size();
    QVERIFY(m_app->ui().click("shareButton"));
    QTRY_COMPARE(m_shares.shares().size(), before + 1);
    QVERIFY(m_shares.shares().back().firstFileBytes.startsWith("%PDF-"));
    QVERIFY(m_app->ui().click("pdfBack"));
    QVERIFY(m_app->waitForScreen("homePage"));
}

void TestContractScreens::viewerShowsWhatTheStoreHoldsNow_data()
{
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<bool>("etag");
    QTest::addColumn<bool>("lastModified");
    QTest::addColumn<bool>("replaced");    // a new version is put on the store between the two looks
    QTest::addColumn<QString>("shown");    // the second look's page indicator
    QTest::addColumn<int>("requests");     // what the second tap sent
    QTest::addColumn<QByteArray>("asked"); // the conditional header it carried, if any
    QTest::newRow("no header") << QByteArray() << false << false << true << "1 / 5" << 1 << QByteArray();
    QTest::newRow("no-cache") << QByteArray("no-cache") << false << false << true << "1 / 5" << 1 << QByteArray();
    QTest::newRow("max-age=0") << QByteArray("max-age=0") << false << false << true << "1 / 5" << 1 << QByteArray();
    QTest::newRow("no-store") << QByteArray("no-store") << true << false << true << "1 / 5" << 1 << QByteArray();
    QTest::newRow("ETag, no-cache") << QByteArray("no-cache") << true << false << true << "1 / 5" << 1
                                    << QByteArray("If-None-Match");
    QTest::newRow("ETag alone") << QByteArray() << true << false << true << "1 / 5" << 1 << QByteArray("If-None-Match");
    QTest::newRow("Last-Modified, no-cache")
        << QByteArray("no-cache") << false << true << true << "1 / 5" << 1 << QByteArray("If-Modified-Since");
    QTest::newRow("ETag, unchanged: 304")
        << QByteArray("no-cache") << true << false << false << "1 / 3" << 1 << QByteArray("If-None-Match");
    QTest::newRow("Last-Modified, unchanged: 304")
        << QByteArray("max-age=0") << false << true << false << "1 / 3" << 1 << QByteArray("If-Modified-Since");
    // Within a fresh max-age the kept copy is the answer: the store is not asked.
    QTest::newRow("max-age=600") << QByteArray("max-age=600") << false << false << true << "1 / 3" << 0 << QByteArray();
}

void TestContractScreens::viewerShowsWhatTheStoreHoldsNow()
{
    QFETCH(QByteArray, cacheControl);
    QFETCH(bool, etag);
    QFETCH(bool, lastModified);
    QFETCH(bool, replaced);
    QFETCH(QString, shown);
    QFETCH(int, requests);
    QFETCH(QByteArray, asked);
    DocumentDownloadCache::clear();
    const QString storePath = AppFixture::storePath(
        DemoContracts::search("1", "8", "", "1", "0912345678").front().path);
    const auto put = [&](int pages) {
        DemoStoredDocument version;
        version.body = DemoContracts::longDocument(pages);
        version.cacheControl = cacheControl;
        version.etag = etag;
        version.lastModified = lastModified;
        m_app->server().putDocument(storePath, version);
    };
    put(3);
    QVERIFY(searchDemoContract());
    QVERIFY(m_app->ui().click("contractRow_0"));
    QVERIFY(m_app->waitForScreen("pdfScreen"));
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "1 / 3");
    // One tap, one download: the viewer shows what the check received.
    QCOMPARE(m_app->server().requestsTo(storePath).size(), 1);
    QVERIFY(m_app->ui().click("pdfBack"));
    QVERIFY(m_app->waitForScreen("homePage"));

    if (replaced)
        put(5);
    const qsizetype before = m_app->server().requestsTo(storePath).size();
    QVERIFY(m_app->ui().click("contractRow_0"));
    QVERIFY(m_app->waitForScreen("pdfScreen"));
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), shown);
    const QList<DemoRequest> sent = m_app->server().requestsTo(storePath).mid(before);
    QCOMPARE(sent.size(), requests);
    if (!sent.isEmpty()) {
        for (const QByteArray name : {QByteArray("If-None-Match"), QByteArray("If-Modified-Since")})
            QCOMPARE(sent.front().headerCount(name), name == asked ? 1 : 0);
    }
    // Share sends the same document the viewer shows.
    const qsizetype shares = m_shares.shares().size();
    QVERIFY(m_app->ui().click("shareButton"));
    QTRY_COMPARE(m_shares.shares().size(), shares + 1);
    QCOMPARE(m_shares.shares().back().firstFileBytes, DemoContracts::longDocument(replaced ? 5 : 3));
}

void TestContractScreens::shareTakesOnlyACompleteDocument_data()
{
    QTest::addColumn<DemoResponse>("answer");
    // The body has 4005 bytes and starts with the right marker, but ends after 1000. Only its
    // incomplete length gives it away.
    DemoResponse cut = DemoResponse::bytes(200, "application/pdf", QByteArray(4000, 'x').prepend("%PDF-"));
    cut.cutAt = 1000;
    DemoResponse dropped;
    dropped.drop = true;
    QTest::newRow("status 500") << DemoResponse::bytes(500, "text/html", "<html>error</html>");
    QTest::newRow("status 404") << DemoResponse::notFound();
    QTest::newRow("body cut off") << cut;
    QTest::newRow("no answer") << dropped;
}

void TestContractScreens::shareTakesOnlyACompleteDocument()
{
    QFETCH(DemoResponse, answer);
    const QString storePath = openViewer(DemoResponse::bytes(
        200, "application/pdf",
        DemoContracts::document(DemoContracts::search("1", "8", "", "1", "0912345678").front().path)));
    QVERIFY(!storePath.isEmpty());
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "1 / 3");

    // A copy of an earlier share that has had its time is removed by the next share.
    ShareFolder::removeOlderThan(0);
    QVERIFY(QDir().mkpath(ShareFolder::path()));
    QFile old(ShareFolder::path() + "/C0001.pdf");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("%PDF-old");
    QVERIFY(old.flush()); // closing must not write again and renew the time set below
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-2 * ShareFolder::kKeepSeconds),
                            QFileDevice::FileModificationTime));
    old.close();

    m_app->server().script(storePath, answer, 1);
    const qsizetype before = m_shares.shares().size();
    const qsizetype requestsBefore = m_app->server().requestsTo(storePath).size();
    QVERIFY(m_app->ui().click("shareButton"));
    QCOMPARE(
        takeErrorBox(),
        qMakePair(QStringLiteral("Error al recuperar contrato"),
                  QStringLiteral("Documento no se encuentra disponible o no ha sido generado aún.\n"
                                 "Coordine con el administrador la generación del contrato antes de visualizar.")));
    QCOMPARE(m_shares.shares().size(), before);
    // One request per tap, whatever the transport: a dropped connection is not tried again.
    QCOMPARE(m_app->server().requestsTo(storePath).size(), requestsBefore + 1);
    QCOMPARE(QDir(ShareFolder::path()).entryList(QDir::Files), QStringList{"C0001.pdf"});

    // The next share gets the document: it is shared and the stale copy is gone.
    QVERIFY(m_app->ui().click("shareButton"));
    QTRY_COMPARE(m_shares.shares().size(), before + 1);
    QVERIFY(!QFile::exists(old.fileName()));
    QCOMPARE(m_app->currentScreen(), QStringLiteral("pdfScreen"));
}

// The list makes the rows below the screen ahead of time; a search that replaces the rows
// meanwhile must not leave one half made (Qt warns "DelegateModel::cancel: index out range").
void TestContractScreens::newSearchWhileRowsAreMade()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("DelegateModel::cancel")));
    QVERIFY(openScreen(adhesion));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    QObject *list = m_app->ui().find("resultList");
    for (const int rows : {50, 2000, 50, 3}) {
        m_app->server().script(searchPath, DemoResponse::json(200, DemoContracts::manyRowsAnswer(rows)), 1);
        QVERIFY(m_app->ui().click("searchButton"));
        // The first frame that shows the new rows: the rows below the screen are being made now.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QQuickItem *first = m_app->ui().item("contractRow_0");
                return list->property("count").toInt() == rows && first && first->isVisible();
            },
            20000));
        QVERIFY(m_app->ui().waitGone("progressDialog"));
    }
}

void TestContractScreens::leavingTabStartsAfresh()
{
    QVERIFY(openScreen(adhesion));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    QVERIFY(m_app->ui().enterText("cedulaField", "ANA"));
    QVERIFY(m_app->ui().click("searchButton"));
    QTRY_VERIFY(m_app->ui().find("resultList")->property("count").toInt() > 0);
    QVERIFY(m_app->ui().waitGone("progressDialog"));
    // From here on the start-up loads of both screens are counted: 2 for termination, then 2 more
    // when adhesion is opened again.
    m_app->server().clearRequests();

    QVERIFY(m_app->ui().click("tabTerminacion"));
    QVERIFY(m_app->ui().waitFor(termination.page));
    QVERIFY(waitRequests(optionsPath, 2)); // (leaving a screen ends the loads it has not sent yet)
    QVERIFY(m_app->ui().click("tabAdhesion"));
    QVERIFY(m_app->ui().waitFor(adhesion.page));
    // Four requests show that the adhesion screen was built anew and loaded its lists again. Had
    // it been kept hidden, the count would stay at 2.
    QVERIFY(waitRequests(optionsPath, 4));
    QCOMPARE(m_app->ui().text("cedulaField"), QString());
    QCOMPARE(m_app->ui().find("resultList")->property("count").toInt(), 0);
}

void TestContractScreens::everyControlReachable_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("phone 360x640") << QSize(360, 640);
    QTest::newRow("phone 420x800") << QSize(420, 800);
    QTest::newRow("landscape 800x360") << QSize(800, 360);
    QTest::newRow("desktop 1280x800") << QSize(1280, 800);
}

void TestContractScreens::everyControlReachable()
{
    QFETCH(QSize, size);
    m_app->window()->resize(size);
    QTRY_COMPARE(m_app->window()->contentItem()->size(), QSizeF(size));
    QVERIFY(openScreen(adhesion));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    m_app->server().script(searchPath, DemoResponse::json(200, DemoContracts::manyRowsAnswer(60)));
    m_app->server().clearRequests();
    QVERIFY(m_app->ui().click("searchButton"));
    QTRY_COMPARE(m_app->ui().find("resultList")->property("count").toInt(), 60);
    QVERIFY(m_app->ui().waitGone("progressDialog"));
    QCOMPARE(m_app->server().requestsTo(searchPath).size(), 1);

    // The screen's own area lies between the title bar and the tab bar.
    QQuickItem *page = m_app->ui().item(adhesion.page);
    const QRectF pageArea = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
    QVERIFY2(pageArea.height() > 100, qPrintable(QString::number(pageArea.height())));
    auto shownWhole = [&](const QString &name) {
        QQuickItem *control = m_app->ui().item(name);
        if (!control || !m_app->ui().scrollIntoView(control))
            return false;
        const QRectF rect = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        const QRectF area = m_app->ui().visibleArea(control).intersected(pageArea);
        return area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect);
    };

    // Down to the last row with the wheel, as a user would: it ends clear of the refresh button.
    QQuickItem *list = m_app->ui().item("resultList");
    const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    for (int i = 0; i < 400 && !m_app->ui().find("contractRow_59"); ++i) {
        m_app->ui().wheelAt(middle, -120);
        QTest::qWait(20); // a wheel step sets the list moving for a moment
    }
    QTRY_VERIFY(m_app->ui().find("contractRow_59"));
    QVERIFY(shownWhole("contractRow_59"));
    QVERIFY(shownWhole("refreshButton"));
    QQuickItem *lastRow = m_app->ui().item("contractRow_59");
    QQuickItem *refresh = m_app->ui().item("refreshButton");
    QTRY_VERIFY(!list->property("moving").toBool());
    for (int i = 0; i < 20 && !list->property("atYEnd").toBool(); ++i) {
        m_app->ui().wheelAt(middle, -120);
        QTest::qWait(20);
    }
    QTRY_VERIFY(!list->property("moving").toBool());
    QVERIFY(lastRow->mapToScene(QPointF(0, lastRow->height())).y() <= refresh->mapToScene(QPointF(0, 0)).y() + 0.5);
    QVERIFY(m_app->ui().click("refreshButton"));
    QTRY_COMPARE(m_app->server().requestsTo(searchPath).size(), 2);
    QVERIFY(m_app->ui().waitGone("progressDialog"));

    // Back up to every control of the form.
    for (const char *name :
         {"searchButton", "cedulaClear", "cedulaField", "agencyCombo", "customerCombo", "formatCombo"})
        QVERIFY2(shownWhole(name), name);
    snap(QStringLiteral("search_%1x%2").arg(size.width()).arg(size.height()));
    QVERIFY(m_app->ui().chooseComboEntry("customerCombo", 0));
    QTRY_COMPARE(m_app->ui().find("agencyCombo")->property("count").toInt(), 2);
    QVERIFY(m_app->ui().enterText("cedulaField", "0912345678"));
    m_app->server().clearScripts();
    QVERIFY(m_app->ui().click("searchButton"));
    QTRY_COMPARE(m_app->server().requestsTo(searchPath).size(), 3);
    QTRY_COMPARE(m_app->ui().find("resultList")->property("count").toInt(), 1);
    QVERIFY(m_app->ui().waitGone("progressDialog"));
    QVERIFY(m_app->ui().click("contractRow_0"));
    QVERIFY(m_app->waitForScreen("pdfScreen"));
    const QRectF window(0, 0, size.width(), size.height());
    for (const char *name : {"shareButton", "pdfBack"}) {
        QQuickItem *control = m_app->ui().item(name);
        QVERIFY2(window.contains(control->mapRectToScene(QRectF(0, 0, control->width(), control->height()))), name);
    }
    QVERIFY(m_app->ui().click("pdfBack"));
    QVERIFY(m_app->waitForScreen("homePage"));
}

void TestContractScreens::viewerMagnifiesAndLeavesWithBack()
{
    const QString storePath = openViewer(DemoResponse::bytes(
        200, "application/pdf",
        DemoContracts::document(DemoContracts::search("1", "8", "", "1", "0912345678").front().path)));
    QVERIFY(!storePath.isEmpty());
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "1 / 3");
    QObject *pdfState = m_app->ui().find("pdfState");
    QQuickItem *pages = m_app->ui().item("pdfPageView");
    // The home drawer cannot be swiped open over the viewer.
    QVERIFY(!m_app->ui().find("drawer")->property("interactive").toBool());

    // Ctrl+wheel magnifies; the pages then pan sideways; a double tap fits the width again.
    const QPointF middle = pages->mapToScene(QPointF(pages->width() / 2, pages->height() / 2));
    m_app->ui().wheelAt(middle, 240, Qt::ControlModifier);
    QTRY_VERIFY(pdfState->property("zoom").toReal() > 1.4);
    QTRY_VERIFY(pages->property("contentWidth").toReal() > pages->width() * 1.4);
    m_app->ui().wheelAt(middle, 120 * 40, Qt::ControlModifier);
    QTRY_COMPARE(pdfState->property("zoom").toReal(), 3.0); // bounded
    QTest::mouseDClick(m_app->window(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    QTRY_COMPARE(pdfState->property("zoom").toReal(), 1.0);

    // Two fingers moving apart magnify; the view does not take them for a flick.
    static QPointingDevice *touch = QTest::createTouchDevice();
    const QPoint centre = middle.toPoint();
    QTest::touchEvent(m_app->window(), touch).press(0, centre - QPoint(40, 0)).press(1, centre + QPoint(40, 0));
    for (int step = 1; step <= 20; ++step) {
        QTest::qWait(16);
        QTest::touchEvent(m_app->window(), touch)
            .move(0, centre - QPoint(40 + 4 * step, 0))
            .move(1, centre + QPoint(40 + 4 * step, 0));
    }
    QTest::touchEvent(m_app->window(), touch).release(0, centre - QPoint(120, 0)).release(1, centre + QPoint(120, 0));
    QTRY_VERIFY2(pdfState->property("zoom").toReal() > 1.5, qPrintable(pdfState->property("zoom").toString()));
    QVERIFY(pdfState->property("zoom").toReal() <= 3.0);
    pdfState->setProperty("zoom", 1.0);

    // Back (Escape) leaves the viewer; the drawer works again on the home shell.
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QVERIFY(m_app->waitForScreen("homePage"));
    QTRY_VERIFY(m_app->ui().find("drawer")->property("interactive").toBool());
}

void TestContractScreens::viewerDrawsOnlyWhatShows()
{
    m_app->window()->resize(1280, 800);
    QTRY_COMPARE(m_app->window()->contentItem()->size(), QSizeF(1280, 800));
    const QByteArray document = DemoContracts::document(
        DemoContracts::search("1", "8", "", "1", "0912345678").front().path);
    QVERIFY(!openViewer(DemoResponse::bytes(200, "application/pdf", document)).isEmpty());
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "1 / 3");
    QObject *pdfState = m_app->ui().find("pdfState");
    auto *renderer = pdfState->property("document").value<QObject *>();
    QQuickItem *view = m_app->ui().item("pdfPageView");
    QVERIFY(renderer && view);
    // The pages the view has made (the ones near what shows): items of its content.
    const auto pages = [&] {
        QList<PdfPageItem *> found;
        for (QQuickItem *child : view->property("contentItem").value<QQuickItem *>()->childItems())
            if (auto *page = qobject_cast<PdfPageItem *>(child))
                found << page;
        return found;
    };
    const auto shows = [&](QQuickItem *page) {
        const QRectF area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        return page->isVisible() && page->mapRectToScene(page->boundingRect()).intersects(area);
    };
    const auto allDrawn = [&] {
        const QList<PdfPageItem *> items = pages();
        return !items.isEmpty() && std::all_of(items.cbegin(), items.cend(), [&](PdfPageItem *page) {
            return !shows(page) || page->upToDate();
        });
    };
    // What the pages hold: tiles for the part of the view they fill, nothing off the view.
    const auto checkHeld = [&] {
        const qreal ratio = m_app->window()->effectiveDevicePixelRatio();
        const int across = int(std::ceil(view->width() * ratio / PdfPageItem::kTileSize)) + 1;
        const int down = int(std::ceil(view->height() * ratio / PdfPageItem::kTileSize)) + 1;
        const qint64 preview = qint64(PdfPageItem::kPreviewWidth) * PdfPageItem::kPreviewWidth * 2 * 4;
        qint64 held = 0;
        for (PdfPageItem *page : pages()) {
            if (!shows(page))
                QCOMPARE(page->heldBytes(), 0);
            held += page->heldBytes();
        }
        const qint64 bound = qint64(across) * down * PdfPageItem::kTileSize * PdfPageItem::kTileSize * 4
            + pages().size() * preview;
        QVERIFY2(held <= bound, qPrintable(QStringLiteral("%1 > %2").arg(held).arg(bound)));
    };
    QTRY_VERIFY_WITH_TIMEOUT(allDrawn(), 20000);
    checkHeld();

    // The tiles make up the page as one drawing of it would.
    QTest::qWait(100);
    const QImage shown = m_app->window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    PdfPageItem *first = nullptr;
    for (PdfPageItem *page : pages())
        if (page->page() == 0)
            first = page;
    QVERIFY(first);
    QBuffer bytes;
    bytes.setData(document);
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    QPdfDocument reference;
    reference.load(&bytes);
    const QRect place = first->mapRectToScene(first->boundingRect()).toRect();
    QImage expected(place.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, reference.render(0, place.size()));
    }
    const QRect compared = place & view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toRect()
        & QRect(0, 100, 1280, 600); // clear of the page indicator and the buttons
    double difference = 0;
    for (int y = compared.top(); y <= compared.bottom(); ++y)
        for (int x = compared.left(); x <= compared.right(); ++x)
            difference += std::abs(qGray(shown.pixel(x, y)) - qGray(expected.pixel(x - place.x(), y - place.y())));
    difference /= double(compared.width()) * compared.height();
    QVERIFY2(difference < 4, qPrintable(QString::number(difference)));

    // Magnified three times: still only the visible part is drawn, and no page off the view
    // holds a picture.
    const int drawnBefore = renderer->property("tilesRendered").toInt();
    for (int step = 1; step <= 20; ++step) {
        // A pinch: the sizes change far faster than the tiles could be drawn; none is drawn.
        pdfState->setProperty("zoom", 1.0 + 2.0 * step / 20);
        QCoreApplication::processEvents(); // no time passes: the settle timer cannot come due
    }
    QCOMPARE(renderer->property("tilesRendered").toInt(), drawnBefore);
    QCOMPARE(pdfState->property("zoom").toReal(), 3.0);
    QTRY_VERIFY_WITH_TIMEOUT(allDrawn(), 20000);
    QVERIFY(renderer->property("tilesRendered").toInt() > drawnBefore);
    checkHeld();

    // Further down the document, the pages left behind hold nothing.
    QVERIFY(m_app->ui().click("pageLast"));
    QTRY_COMPARE(m_app->ui().text("pageIndicator"), "3 / 3");
    QTRY_VERIFY_WITH_TIMEOUT(allDrawn(), 20000);
    checkHeld();
}

void TestContractScreens::selectorEntriesArePlainText()
{
    QVERIFY(openScreen(adhesion));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 3);
    const QString markup = R"(<b>Negrita</b><img src="http://127.0.0.1:1/x.png">)";
    m_app->server().script(optionsPath,
                           DemoResponse::json(200,
                                              QByteArray(R"({"result":1,"data":[{"optionid":8,"description":")")
                                                  + QString(markup).replace('"', "\\\"").toUtf8() + R"("}]})"),
                           1);
    QVERIFY(m_app->ui().chooseComboEntry("formatCombo", 0));
    QTRY_COMPARE(m_app->ui().find("customerCombo")->property("count").toInt(), 1);
    QObject *combo = m_app->ui().find("customerCombo");
    QVERIFY(m_app->ui().click("customerCombo"));
    auto *popup = combo->property("popup").value<QObject *>();
    QTRY_VERIFY(popup->property("opened").toBool());
    QQuickItem *text = nullptr;
    QTRY_VERIFY((text = m_app->ui().item("optionText")));
    QCOMPARE(text->property("text").toString(), markup);
    QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
}

void TestContractScreens::desktopShareSheet()
{
    // The desktop's own share service, with a stand-in for the e-mail helper that notes its
    // arguments.
    ShareService::setCurrent(nullptr);
    const auto restore = qScopeGuard([this] { ShareService::setCurrent(&m_shares); });
    const QString bin = m_temp.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    QFile helper(bin + "/xdg-email");
    QVERIFY(helper.open(QIODevice::WriteOnly));
    helper.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
    helper.close();
    QVERIFY(helper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });

    const DemoContract contract = DemoContracts::search("1", "8", "", "1", "0912345678").front();
    const QString storePath = openViewer(
        DemoResponse::bytes(200, "application/pdf", DemoContracts::document(contract.path)));
    QVERIFY(!storePath.isEmpty());
    QObject *pdfState = m_app->ui().find("pdfState");
    QSignalSpy finished(pdfState, SIGNAL(shareFinished(bool)));
    const QString fileName = contract.path.section('/', -1);

    // E-mail: the file attached, "Compartido <name>" as the subject.
    QVERIFY(m_app->ui().click("shareButton"));
    QVERIFY(m_app->ui().waitForDialog("shareSheet"));
    snap("share_sheet");
    QVERIFY(m_app->ui().click("shareEmail"));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.back().at(0).toBool(), true);
    QVERIFY(m_app->ui().waitGone("shareSheet"));
    const auto helperArguments = [&] {
        QFile args(helper.fileName() + ".args");
        return args.open(QIODevice::ReadOnly) ? QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    QStringList arguments;
    QTRY_COMPARE((arguments = helperArguments()).size(), 5);
    QCOMPARE(arguments.mid(0, 4), (QStringList{"--utf8", "--subject", "Compartido " + fileName, "--attach"}));
    // The shared file, in a folder of the share's own.
    QCOMPARE(QFileInfo(arguments.at(4)).fileName(), fileName);
    QCOMPARE(QFileInfo(QFileInfo(arguments.at(4)).absolutePath()).absolutePath(), ShareFolder::path());

    // Back on the sheet shares nothing and leaves the viewer open.
    QVERIFY(m_app->ui().click("shareButton"));
    QVERIFY(m_app->ui().waitForDialog("shareSheet"));
    QTest::keyClick(m_app->window(), Qt::Key_Escape);
    QVERIFY(m_app->ui().waitGone("shareSheet"));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.back().at(0).toBool(), false);
    QCOMPARE(m_app->currentScreen(), QStringLiteral("pdfScreen"));

    // Save a copy: the file chooser opens; the chosen place gets the document.
    QVERIFY(m_app->ui().click("shareButton"));
    QVERIFY(m_app->ui().waitForDialog("shareSheet"));
    QVERIFY(m_app->ui().click("shareSaveCopy"));
    const auto openChooser = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "shareSaveDialog" && widget->isVisible())
                return qobject_cast<QFileDialog *>(widget);
        return static_cast<QFileDialog *>(nullptr);
    };
    QTRY_VERIFY(openChooser());
    QFileDialog *chooser = openChooser();
    chooser->setDirectory(m_temp.path());
    chooser->selectFile("copia.pdf");
    const QString target = chooser->selectedFiles().value(0);
    QVERIFY2(target.startsWith(m_temp.path()), qPrintable(target));
    QMetaObject::invokeMethod(chooser, "accept"); // the chooser's own Save
    QTRY_COMPARE(finished.size(), 3);
    QCOMPARE(finished.back().at(0).toBool(), true);
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), DemoContracts::document(contract.path));
}

// With the widgets module this creates a QApplication, which the file chooser needs. The moc file
// has to be included after it because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(TestContractScreens)
#include "test_contract_screens.moc"
