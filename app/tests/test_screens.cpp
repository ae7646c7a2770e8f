// The app's screens driven through their real controls, against the demo server on loopback.
#include "app_fixture.h"

#include "app_settings.h"
#include "diagnostics.h"
#include "message_box.h"
#include "preference_store.h"
#include "window_placement.h"

#include <QBarCategoryAxis>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QFont>
#include <QBarSeries>
#include <QBarSet>
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QQuickWindow>
#include <QTest>

#include <sys/stat.h>

#include <utility>

// Runs the app in the test process: AppFixture starts the demo server, window and store, UiDriver
// types and clicks on controls found by object name, and the tests then compare what the screens
// show, what the server received and what the store holds. Answers are scripted and preferences
// preset before the app starts, because the first screen depends on the stored values. Anything
// that happens later is awaited by polling, while fixed waits check that nothing happens. The
// metatype declaration lets a whole DemoResponse travel as a column of a data-driven test.
Q_DECLARE_METATYPE(DemoResponse)

using PresetValues = QList<QPair<QString, QVariant>>;

namespace {

// Serves both as the key for scripting answers and as the key for counting requests; the address
// shown in the error box must end with it too.
const QString kLoginPath = QStringLiteral("/api/Auth/Login");

// Reads through PreferenceStore::open(), as the app's own process sees the values. A store that
// cannot be opened and a key that was never written both give an invalid QVariant, so `!isValid()`
// means "nothing stored" in either case.
QVariant stored(const char *key)
{
    PreferenceStore *store = PreferenceStore::open();
    return store ? store->settings().value(QLatin1String(key)) : QVariant();
}

// Records the diagnostic lines of one test.
struct DiagnosticLines
{
    // Filled through a callback that holds `this`, so the object must stay where it was built.
    // Tests declare it before the AppFixture: locals are destroyed in reverse order, so lines
    // logged while the app shuts down still find a live list.
    QStringList lines;
    DiagnosticLines()
    {
        Diagnostics::setObserver([this](const QString &line) { lines.append(line); });
    }
    // Removes the callback before `lines` is destroyed; otherwise the next diagnostic would append
    // to a dead object.
    ~DiagnosticLines() { Diagnostics::setObserver({}); }
};

} // namespace

class ScreensTest : public QObject
{
    Q_OBJECT

private:
    // Starts the app with an empty store and waits for the login screen.
    static bool openLogin(AppFixture &app) { return app.start() && app.waitForScreen(QStringLiteral("loginPage")); }

    static bool signIn(AppFixture &app, const QString &user, const QString &password)
    {
        UiDriver &ui = app.ui();
        return ui.enterText(QStringLiteral("userField"), user)
            && ui.enterText(QStringLiteral("passwordField"), password) && ui.click(QStringLiteral("loginButton"));
    }

private slots:
    void splashWaitsThenOpensLogin()
    {
        AppFixture app(800);
        QVERIFY(app.start());
        QVERIFY(app.waitForScreen(QStringLiteral("splashScreen")));
        // Half of the 800 given to the fixture, so the check after the tap falls while the splash
        // should still be up.
        QTest::qWait(400);
        app.ui().clickAt(QPointF(50, 50)); // nothing the user does routes early
        QCOMPARE(app.currentScreen(), QStringLiteral("splashScreen"));
        QVERIFY(app.waitForScreen(QStringLiteral("loginPage")));
        QCOMPARE(app.stackDepth(), 1); // the splash screen is gone from the stack
    }

    void acceptedLoginOpensHomeAndStoresUser()
    {
        AppFixture app;
        QVERIFY(openLogin(app));
        QVERIFY(signIn(app, QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(app.waitForScreen(QStringLiteral("homePage")));
        QCOMPARE(app.stackDepth(), 1);
        QVERIFY(app.ui().waitFor(QStringLiteral("homeTitle")));
        QCOMPARE(app.ui().text(QStringLiteral("homeTitle")), QStringLiteral("Módulo de Contratos[demo]"));
        QVERIFY(app.ui().waitGone(QStringLiteral("progressDialog")));
        QCOMPARE(MessageBox::instance()->depth(), 0);

        const QList<DemoRequest> requests = app.server().requestsTo(kLoginPath);
        QCOMPARE(requests.size(), 1);
        const DemoRequest &request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.headerCount("Content-Type"), 1);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
        QCOMPARE(request.body, QByteArray(R"({"username":"demo","password":"demo"})"));

        QCOMPARE(stored("LOGGED").toString(), QStringLiteral("true"));
        QCOMPARE(stored("USERNAME").toString(), QStringLiteral("demo"));
        QCOMPARE(stored("NAME").toString(), QStringLiteral("Demo"));
        QCOMPARE(stored("LASTNAME").toString(), QStringLiteral("Usuario"));
        QCOMPARE(stored("USERID").toString(), QStringLiteral("1"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"))
                    .match(stored("WHEN").toString())
                    .hasMatch());
    }

    void nonAsciiCredentialsTravelAsUtf8()
    {
        AppFixture app;
        QVERIFY(openLogin(app));
        QVERIFY(signIn(app, QStringLiteral("josé"), QStringLiteral("piña")));
        QVERIFY(app.waitForScreen(QStringLiteral("homePage")));
        QCOMPARE(app.server().requestsTo(kLoginPath).first().body,
                 QByteArray("{\"username\":\"jos\xc3\xa9\",\"password\":\"pi\xc3\xb1"
                            "a\"}"));
        QCOMPARE(app.ui().text(QStringLiteral("homeTitle")), QStringLiteral("Módulo de Contratos[josé]"));
    }

    void emptyFieldsStillSendTheRequest()
    {
        AppFixture app;
        QVERIFY(openLogin(app));
        // Clicked without typing anything: the form does no check of its own, so the request goes
        // out with two empty strings and it is the server's answer that brings up the error box.
        QVERIFY(app.ui().click(QStringLiteral("loginButton")));
        QVERIFY(app.ui().waitForDialog(QStringLiteral("errorDialog")));
        QCOMPARE(app.server().requestsTo(kLoginPath).first().body, QByteArray(R"({"username":"","password":""})"));
    }

    void failedLoginShowsErrorBox_data()
    {
        QTest::addColumn<DemoResponse>("answer");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("unhandledFailure");
        const QByteArray valid =
            R"({"result":1,"data":{"Usersystemid":1,"Name":"a","Username":"b","Lastname":"c"},"message":""})";
        DemoResponse dropped;
        dropped.drop = true;
        const QString refused = QStringLiteral("Uuario/contraseña errada en server:");
        const QString failed = QStringLiteral("Error al conectar al server:");
        QTest::newRow("credentials refused")
            << DemoResponse::json(200, R"({"result":0,"data":{},"message":"no"})") << refused << false;
        QTest::newRow("status 500") << DemoResponse::json(500, valid) << failed << false;
        QTest::newRow("status 401, valid envelope") << DemoResponse::json(401, valid) << failed << false;
        QTest::newRow("status 302") << DemoResponse::json(302, valid) << failed << false;
        QTest::newRow("dropped connection") << dropped << failed << true;
        QTest::newRow("body not json") << DemoResponse::json(200, "<html>oops</html>") << failed << true;
        QTest::newRow("result 1.0") << DemoResponse::json(200,
                                                          QByteArray(valid).replace("\"result\":1", "\"result\":1.0"))
                                    << failed << true;
        QTest::newRow("data null") << DemoResponse::json(200, R"({"result":1,"data":null,"message":""})") << failed
                                   << true;
    }
    void failedLoginShowsErrorBox()
    {
        QFETCH(DemoResponse, answer);
        QFETCH(QString, prefix);
        QFETCH(bool, unhandledFailure);
        DiagnosticLines diagnostics;
        AppFixture app;
        app.server().script(kLoginPath, answer);
        QVERIFY(openLogin(app));
        QVERIFY(signIn(app, QStringLiteral("demo"), QStringLiteral("secreto")));

        QObject *box = app.ui().waitForDialog(QStringLiteral("errorDialog"));
        QVERIFY(box);
        QVERIFY(!UiDriver::isShown(app.ui().find(QStringLiteral("progressDialog"))));
        QCOMPARE(MessageBox::instance()->depth(), 1);
        QCOMPARE(box->property("title").toString(), QStringLiteral("Error al conectar"));
        QCOMPARE(app.ui().text(QStringLiteral("errorDialogText")),
                 prefix + app.loginUrl() + QStringLiteral(". Intente en unos minutos!"));
        QVERIFY(app.loginUrl().endsWith(QStringLiteral(":") + QString::number(app.server().port()) + kLoginPath));
        QCOMPARE(diagnostics.lines.contains(QStringLiteral("Error on server")), unhandledFailure);

        // One request per tap, a dropped connection included: the POST is never sent again.
        QCOMPARE(app.server().requestsTo(kLoginPath).size(), 1);
        // The screen stays as it was, nothing is stored.
        QCOMPARE(app.currentScreen(), QStringLiteral("loginPage"));
        QCOMPARE(app.ui().text(QStringLiteral("userField")), QStringLiteral("demo"));
        QCOMPARE(app.ui().text(QStringLiteral("passwordField")), QStringLiteral("secreto"));
        QVERIFY(!stored("LOGGED").isValid());
    }

    void nullNameSignsInWithEmptyText()
    {
        AppFixture app;
        app.server().script(kLoginPath,
                            DemoResponse::json(200,
                                               R"({"result":1,"data":{"Usersystemid":9,"Name":null,)"
                                               R"("Username":"ana","Lastname":null},"message":null})"));
        QVERIFY(openLogin(app));
        QVERIFY(signIn(app, QStringLiteral("ana"), QStringLiteral("x")));
        QVERIFY(app.waitForScreen(QStringLiteral("homePage")));
        QCOMPARE(stored("LOGGED").toString(), QStringLiteral("true"));
        QCOMPARE(stored("NAME").toString(), QString());
        QCOMPARE(stored("LASTNAME").toString(), QString());
        QCOMPARE(stored("USERID").toString(), QStringLiteral("9"));
    }

    void backOnProgressAbandonsTheLogin()
    {
        AppFixture app;
        DemoResponse stuck = DemoResponse::json(
            200, R"({"result":1,"data":{"Usersystemid":1,"Name":"a","Username":"b","Lastname":"c"}})");
        stuck.held = true;
        app.server().script(kLoginPath, stuck);
        QVERIFY(openLogin(app));
        QVERIFY(signIn(app, QStringLiteral("demo"), QStringLiteral("demo")));

        // A user on a bad network gives up again and again: each attempt ends on the wire.
        constexpr int attempts = 8; // more than the connections Qt opens to one host
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            if (attempt > 1)
                QVERIFY(app.ui().click(QStringLiteral("loginButton")));
            QVERIFY(app.ui().waitForDialog(QStringLiteral("progressDialog")));
            QTRY_COMPARE(app.server().requestsTo(kLoginPath).size(), attempt);
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QVERIFY(app.ui().waitGone(QStringLiteral("progressDialog")));
            QCOMPARE(MessageBox::instance()->depth(), 0);
            QTRY_COMPARE(app.server().openConnections(), 0);
        }

        // Late answers change nothing; the form is as it was, and the next attempt is served at once.
        app.server().releaseHeld();
        QTest::qWait(300);
        QCOMPARE(app.currentScreen(), QStringLiteral("loginPage"));
        QVERIFY(!stored("LOGGED").isValid());
        QCOMPARE(app.ui().text(QStringLiteral("passwordField")), QStringLiteral("demo"));
        app.server().clearScripts();
        QVERIFY(app.ui().click(QStringLiteral("loginButton")));
        QVERIFY(app.waitForScreen(QStringLiteral("homePage")));
        QCOMPARE(app.server().requestsTo(kLoginPath).size(), attempts + 1);
    }

    void loginFormAtEverySize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("phone 360x640") << QSize(360, 640);
        QTest::newRow("phone 420x800") << QSize(420, 800);
        QTest::newRow("landscape 800x360") << QSize(800, 360);
        QTest::newRow("desktop 1280x800") << QSize(1280, 800);
    }
    void loginFormAtEverySize()
    {
        QFETCH(QSize, size);
        AppFixture app;
        QVERIFY(openLogin(app));
        app.window()->resize(size);
        QTRY_COMPARE(app.window()->contentItem()->size(), QSizeF(size));
        UiDriver &ui = app.ui();

        // The label floats above the typed text: still shown, green, at 25.
        QVERIFY(ui.enterText(QStringLiteral("userField"), QStringLiteral("demo")));
        QQuickItem *label = ui.item(QStringLiteral("userFieldLabel"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->property("text").toString(), QStringLiteral("Ingrese usuario"));
        QCOMPARE(label->property("font").value<QFont>().pixelSize(), 25);
        QCOMPARE(label->property("color").value<QColor>(), QColor("#4CAF50"));
        QQuickItem *field = ui.item(QStringLiteral("userField"));
        QVERIFY(label->mapToScene(QPointF(0, label->height())).y()
                <= field->mapToScene(QPointF(0, 0)).y() + field->property("topPadding").toReal() + 0.5);
        const auto hints = Qt::InputMethodHints(field->property("inputMethodHints").toInt());
        QVERIFY(hints.testFlag(Qt::ImhNoAutoUppercase));
        QVERIFY(hints.testFlag(Qt::ImhNoPredictiveText));

        // The sign-in button shows at least 100 x 40 and can be reached.
        QVERIFY(ui.scrollIntoView(ui.item(QStringLiteral("loginButton"))));
        auto *background = ui.item(QStringLiteral("loginButton"))->property("background").value<QQuickItem *>();
        QVERIFY(background->width() >= 100 && background->height() >= 40);
        const QRectF button = ui.item(QStringLiteral("loginButton"))->mapRectToScene(QRectF(0, 0, 100, 40));
        QVERIFY(QRectF(0, 0, size.width(), size.height()).contains(button));

        // Enter in the password field signs in, with one request.
        QVERIFY(ui.enterText(QStringLiteral("passwordField"), QStringLiteral("demo")));
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.waitForScreen(QStringLiteral("homePage")));
        QCOMPARE(app.server().requestsTo(kLoginPath).size(), 1);
    }

    void unreachableServerShowsConnectionError()
    {
        AppFixture app;
        AppSettings::Values values;
        values.baseApiRestSite = QStringLiteral("http://127.0.0.1");
        values.baseApiRestPort = QStringLiteral("1"); // nothing listens there
        values.preferenceFile = app.preferenceFile();
        AppSettings::set(values);
        QVERIFY(openLogin(app));
        QVERIFY(signIn(app, QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(app.ui().waitForDialog(QStringLiteral("errorDialog")));
        QCOMPARE(
            app.ui().text(QStringLiteral("errorDialogText")),
            QStringLiteral("Error al conectar al server:http://127.0.0.1:1/api/Auth/Login. Intente en unos minutos!"));
    }

    void unreadableStoreMeansSignedOutAndFailsTheLogin()
    {
        DiagnosticLines diagnostics;
        AppFixture app;
        QVERIFY(QDir().mkpath(app.preferenceFile())); // a folder where the file should be
        QVERIFY(openLogin(app));
        QVERIFY(signIn(app, QStringLiteral("demo"), QStringLiteral("demo")));
        QVERIFY(app.ui().waitForDialog(QStringLiteral("errorDialog")));
        QCOMPARE(app.ui().text(QStringLiteral("errorDialogText")),
                 QStringLiteral("Error al conectar al server:") + app.loginUrl()
                     + QStringLiteral(". Intente en unos minutos!"));
        QVERIFY(diagnostics.lines.contains(QStringLiteral("Error on server")));
        QCOMPARE(app.currentScreen(), QStringLiteral("loginPage"));
        QCOMPARE(MessageBox::instance()->depth(), 1);
    }

    void progressDialogBlocksUntilTheAnswer()
    {
        AppFixture app;
        DemoResponse slow = DemoResponse::json(200, R"({"result":0,"data":{},"message":""})");
        // Leaves room for the taps and the 100 ms wait below while the request is still running;
        // the result of 0 then ends it in the error box.
        slow.delayMs = 1500;
        app.server().script(kLoginPath, slow);
        QVERIFY(openLogin(app));
        QVERIFY(signIn(app, QStringLiteral("demo"), QStringLiteral("x")));
        QObject *progress = app.ui().waitForDialog(QStringLiteral("progressDialog"));
        QVERIFY(progress);
        QCOMPARE(app.ui().text(QStringLiteral("progressDialogText")), QStringLiteral("Conectando al site"));
        app.ui().clickAt(QPointF(5, 5)); // a tap outside does not close it
        QTest::qWait(100);
        QVERIFY(progress->property("opened").toBool());
        // The result is ignored because the driver may report that a covered button cannot be
        // clicked. What counts is the request total below, which would be 2 if the tap had got
        // through.
        app.ui().click(QStringLiteral("loginButton")); // the screen below takes no input meanwhile
        // The longer limit has to cover what is left of the 1500 ms delay.
        QVERIFY(app.ui().waitForDialog(QStringLiteral("errorDialog"), 5000));
        QCOMPARE(app.server().requestsTo(kLoginPath).size(), 1);
        QVERIFY(app.ui().waitGone(QStringLiteral("progressDialog")));
    }

    void errorBoxClosesOnItsButtonAndOnATapOutside()
    {
        AppFixture app;
        app.server().script(kLoginPath, DemoResponse::json(500, "{}"));
        QVERIFY(openLogin(app));
        // The second round also shows that closing the box leaves the form usable: the login
        // button must respond again and open a new box.
        for (const bool viaButton : {true, false}) {
            QVERIFY(app.ui().click(QStringLiteral("loginButton")));
            QVERIFY(app.ui().waitForDialog(QStringLiteral("errorDialog")));
            if (viaButton)
                QVERIFY(app.ui().click(QStringLiteral("errorDialogButton")));
            else
                app.ui().clickAt(QPointF(5, 5));
            QVERIFY(app.ui().waitGone(QStringLiteral("errorDialog")));
            QCOMPARE(MessageBox::instance()->depth(), 0);
            QCOMPARE(app.currentScreen(), QStringLiteral("loginPage"));
        }
    }

    void passwordFieldNeverShowsItsText()
    {
        AppFixture app;
        QVERIFY(openLogin(app));
        QVERIFY(app.ui().enterText(QStringLiteral("passwordField"), QStringLiteral("clave")));
        QVERIFY(app.ui().enterText(QStringLiteral("userField"), QStringLiteral("usuario")));
        QObject *password = app.ui().find(QStringLiteral("passwordField"));
        QCOMPARE(password->property("echoMode").toInt(), 2); // TextInput.Password
        QVERIFY(!password->property("displayText").toString().contains(QStringLiteral("clave")));
        QCOMPARE(app.ui().find(QStringLiteral("userField"))->property("displayText").toString(),
                 QStringLiteral("usuario"));
    }

    void loginLogoEndsAt100()
    {
        AppFixture app;
        QVERIFY(openLogin(app));
        QQuickItem *logo = app.ui().item(QStringLiteral("loginLogo"));
        QVERIFY(logo);
        // Polled, because the logo may not have reached its final size when the login screen
        // appears. The height is read right after, so both must arrive together.
        QTRY_COMPARE(logo->width(), 100.0);
        QCOMPARE(logo->height(), 100.0);
    }

    void storedUserOpensHome_data()
    {
        QTest::addColumn<PresetValues>("preset");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("title");
        using Values = PresetValues;
        QTest::newRow("signed in") << Values{{"LOGGED", true}, {"USERNAME", "ana"}, {"NAME", "Ana"}, {"USERID", 4}}
                                   << "homePage" << QStringLiteral("Módulo de Contratos[ana]");
        QTest::newRow("only LOGGED") << Values{{"LOGGED", true}} << "homePage"
                                     << QStringLiteral("Módulo de Contratos[]");
        QTest::newRow("signed out") << Values{{"LOGGED", false}, {"USERNAME", "ana"}} << "loginPage" << QString();
        QTest::newRow("LOGGED of another type") << Values{{"LOGGED", "yes"}} << "loginPage" << QString();
    }
    void storedUserOpensHome()
    {
        QFETCH(PresetValues, preset);
        QFETCH(QString, screen);
        QFETCH(QString, title);
        AppFixture app;
        app.presetPreferences(preset);
        QVERIFY(app.start());
        QVERIFY(app.waitForScreen(screen));
        QCOMPARE(app.stackDepth(), 1);
        if (!title.isEmpty())
            QCOMPARE(app.ui().text(QStringLiteral("homeTitle")), title);
        QVERIFY(app.server().requests().isEmpty() || screen == QStringLiteral("homePage"));
    }

    void tabsBuildFreshScreens()
    {
        AppFixture app;
        app.presetPreferences({{"LOGGED", true}, {"USERNAME", "ana"}, {"USERID", 4}});
        QVERIFY(app.start());
        QVERIFY(app.waitForScreen(QStringLiteral("homePage")));
        UiDriver &ui = app.ui();
        QVERIFY(ui.waitFor(QStringLiteral("adhesionPage")));
        // A QPointer turns null when its item is destroyed, which lets the end of the test see
        // that the first screen was really deleted and not just hidden.
        QPointer<QQuickItem> firstAdhesion = ui.item(QStringLiteral("adhesionPage"));
        QCOMPARE(firstAdhesion->property("resultLogin").value<ResultLogin>().data().username(), QStringLiteral("ana"));

        QVERIFY(ui.click(QStringLiteral("tabAdhesion"))); // the selected tab: its screen stays
        // Time for an unwanted rebuild to happen; the comparison below is by identity, so a new
        // page with the same content would fail.
        QTest::qWait(50);
        QCOMPARE(ui.item(QStringLiteral("adhesionPage")), firstAdhesion.data());

        QVERIFY(ui.click(QStringLiteral("tabTerminacion")));
        QVERIFY(ui.waitFor(QStringLiteral("terminacionPage")));
        QVERIFY(ui.click(QStringLiteral("tabEstadisticas")));
        QVERIFY(ui.waitFor(QStringLiteral("statisticsPage")));
        QCOMPARE(ui.text(QStringLiteral("statisticsTitle")), QStringLiteral("En construcción / Lumarfin"));
        QCOMPARE(ui.text(QStringLiteral("statisticsCaption")), QStringLiteral("Contratos / Año"));
        QAbstractSeries *series = nullptr;
        // The chart is a QML item, so its `series(int)` is called by name through the meta-object
        // system. The return type has to be spelled as the method declares it, or the call fails
        // and returns false.
        QVERIFY(QMetaObject::invokeMethod(ui.find(QStringLiteral("statisticsChart")), "series",
                                          Q_RETURN_ARG(QAbstractSeries *, series), Q_ARG(int, 0)));
        auto *barSeries = qobject_cast<QBarSeries *>(series);
        QVERIFY(barSeries);
        QCOMPARE(barSeries->barSets().size(), 1);
        QBarSet *bars = barSeries->barSets().first();
        QCOMPARE(bars->label(), QStringLiteral("Contracts"));
        QCOMPARE(bars->color(), QColor(QStringLiteral("#2196F3")));
        QCOMPARE(QList<qreal>({bars->at(0), bars->at(1), bars->at(2), bars->at(3)}), QList<qreal>({5, 25, 100, 75}));
        // Guards against extra bars: the comparison above reads only the first four values and
        // would not notice a fifth.
        QCOMPARE(bars->count(), 4);
        // `value(0)` gives null for a series without axes, so the check below fails cleanly where
        // indexing would crash.
        auto *axis = qobject_cast<QBarCategoryAxis *>(barSeries->attachedAxes().value(0));
        QVERIFY(axis);
        QCOMPARE(axis->categories(), QStringList({"2014", "2015", "2016", "2017"}));
        QCOMPARE(ui.item(QStringLiteral("statisticsChart"))->height(), 250.0);

        QVERIFY(ui.click(QStringLiteral("tabAdhesion")));
        QVERIFY(ui.waitFor(QStringLiteral("adhesionPage")));
        // QML may delete the old page a little after the new one appears, hence the polling.
        QTRY_VERIFY(firstAdhesion.isNull()); // the earlier screen was discarded
    }

    void windowKeepsItsPlacement()
    {
        if (!WindowPlacement::kRemembers)
            QSKIP("phones place the window themselves");
        AppFixture app;
        QVERIFY(app.start());
        const QRect area = app.window()->screen()->availableGeometry();
        // Offset from the available area and not from 0,0, so that a panel or task bar at the top
        // or left does not cover the window and make a restored placement shift.
        const QRect placed(area.topLeft() + QPoint(30, 40), QSize(500, 420));
        app.window()->setGeometry(placed);
        // Stored as the window reports its new place.
        QTRY_COMPARE(PreferenceStore::open()->settings().value("window/width").toInt(), 500);
        // Moving and resizing can be reported as separate events, so the position is awaited as
        // well as the width.
        QTRY_COMPARE(PreferenceStore::open()->settings().value("window/y").toInt(), placed.y());
        app.stop();
        // QSettings may keep changes in memory for a while; sync() writes them out before the file
        // is opened by its path.
        PreferenceStore::open()->settings().sync();
        QSettings file(app.preferenceFile(), QSettings::IniFormat);
        QCOMPARE(file.value("window/x").toInt(), placed.x());
        QCOMPARE(file.value("window/width").toInt(), 500);
        QCOMPARE(file.value("window/height").toInt(), 420);
        QCOMPARE(file.value("window/maximized").toString(), "false");

        // The next run opens where the last one was left.
        QVERIFY(app.start());
        QCOMPARE(app.window()->geometry(), placed);
        app.stop();

        // A placement on a screen that is gone comes back inside this one (fitToScreens below
        // covers the other cases).
        PreferenceStore::open()->settings().setValue("window/x", area.right() + 3000);
        QVERIFY(app.start());
        // The saved x lies beyond the right edge, so the window is pushed back until it touches
        // that edge, with y and size unchanged. QRect::right() is the last column inside, hence
        // the + 1: for an area from 0 to 1919 the saved x is 4919 and the window opens at 1920 -
        // 500 = 1420.
        QCOMPARE(app.window()->geometry(), QRect(area.right() + 1 - 500, placed.y(), 500, 420));
    }

    // A drag moves the window many times a second: the file is written once the window rests.
    void windowPlacementWrittenOnceItRests()
    {
        if (!WindowPlacement::kRemembers)
            QSKIP("phones place the window themselves");
        AppFixture app;
        QVERIFY(app.start());
        const QRect area = app.window()->screen()->availableGeometry();
        const auto stored = [&app](const char *key) {
            return QSettings(app.preferenceFile(), QSettings::IniFormat).value(key).toInt();
        };
        const auto fileIdentity = [&app] {
            struct stat info
            {
            };
            return ::stat(QFile::encodeName(app.preferenceFile()).constData(), &info) == 0
                ? std::pair<qint64, qint64>(qint64(info.st_ino), qint64(info.st_mtim.tv_nsec))
                : std::pair<qint64, qint64>(-1, -1);
        };
        app.window()->setGeometry(QRect(area.topLeft() + QPoint(30, 40), QSize(500, 420)));
        QTRY_COMPARE(stored("window/x"), area.left() + 30); // at rest: written

        // Twenty steps of a drag, a frame apart, as a pointer moves the window.
        QSet<std::pair<qint64, qint64>> versions{fileIdentity()};
        for (int step = 1; step <= 20; ++step) {
            app.window()->setPosition(area.topLeft() + QPoint(30 + 4 * step, 40 + 2 * step));
            QTest::qWait(16);
            versions.insert(fileIdentity());
        }
        QTRY_COMPARE(stored("window/x"), area.left() + 30 + 80);
        QCOMPARE(stored("window/y"), area.top() + 40 + 40);
        versions.insert(fileIdentity());
        QCOMPARE(versions.size(), 2); // the file before the drag, and the one written after it

        // Moved and closed at once: the placement is written at the close, not lost.
        QSignalSpy resized(app.window(), &QWindow::widthChanged);
        app.window()->resize(480, 400);
        QTRY_COMPARE(resized.size(), 1);
        app.stop();
        QCOMPARE(stored("window/width"), 480);
    }

    // The preference file holds the user's id and names: the account's alone, also when an
    // earlier version left it open to others.
    void preferenceFileIsOwnerOnly()
    {
        AppFixture app;
        app.presetPreferences({{"LOGGED", false}});
        QVERIFY(QFile::setPermissions(app.preferenceFile(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther));
        QVERIFY(app.start());
        QVERIFY(app.waitForScreen(QStringLiteral("loginPage")));
        constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto others = [&app] {
            return QFileInfo(app.preferenceFile()).permissions()
                & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
        };
        QCOMPARE(others(), QFileDevice::Permissions());
        // A sign-in rewrites the file: it stays the account's.
        PreferenceStore::open()->writeLogin(
            User(7, QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("Ruiz")));
        PreferenceStore::open()->settings().sync();
        QCOMPARE(others(), QFileDevice::Permissions());
        QVERIFY(QFileInfo(app.preferenceFile()).permissions() & ownerOnly);
        app.stop();

        // A file that does not exist yet is created owner-only.
        QVERIFY(QFile::remove(app.preferenceFile()));
        QVERIFY(app.start());
        QVERIFY(app.waitForScreen(QStringLiteral("loginPage")));
        PreferenceStore::open()->writeSignOut();
        PreferenceStore::open()->settings().sync();
        QVERIFY(QFile::exists(app.preferenceFile()));
        QCOMPARE(others(), QFileDevice::Permissions());
    }

    void placementFitsTheScreens_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("fitted");
        // Two screens side by side, the second one smaller and offset.
        QTest::newRow("inside the first") << QRect(100, 100, 400, 300) << QRect(100, 100, 400, 300);
        QTest::newRow("inside the second") << QRect(2000, 50, 400, 300) << QRect(2000, 50, 400, 300);
        QTest::newRow("across both: the one it overlaps most")
            << QRect(1800, 100, 400, 300) << QRect(1920, 100, 400, 300);
        QTest::newRow("off every screen: the first") << QRect(-5000, -5000, 400, 300) << QRect(0, 0, 400, 300);
        QTest::newRow("larger than its screen") << QRect(1950, 0, 2000, 2000) << QRect(1920, 0, 1280, 1024);
        QTest::newRow("below the bottom edge") << QRect(50, 1070, 400, 300) << QRect(50, 780, 400, 300);
    }
    void placementFitsTheScreens()
    {
        QFETCH(QRect, saved);
        QFETCH(QRect, fitted);
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QCOMPARE(WindowPlacement::fitToScreens(saved, screens), fitted);
    }

    void signOutConfirmation()
    {
        AppFixture app(300);
        app.presetPreferences({{"LOGGED", true},
                               {"USERNAME", "ana"},
                               {"NAME", "Ana"},
                               {"LASTNAME", "Ruiz"},
                               {"USERID", 4},
                               {"WHEN", "2020-01-01T00:00:00.000"}});
        QVERIFY(app.start());
        QVERIFY(app.waitForScreen(QStringLiteral("homePage")));
        UiDriver &ui = app.ui();

        const auto openConfirmation = [&]() -> QObject * {
            if (!ui.find(QStringLiteral("drawer"))->property("opened").toBool()) {
                if (!ui.click(QStringLiteral("menuButton")) || !ui.waitForDialog(QStringLiteral("drawer")))
                    return nullptr;
            }
            if (!ui.click(QStringLiteral("drawerSignOut")))
                return nullptr;
            return ui.waitForDialog(QStringLiteral("signOutDialog"));
        };

        QObject *dialog = openConfirmation();
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Cerrar sesión?"));
        QVERIFY(ui.click(QStringLiteral("cancelSignOut")));
        QVERIFY(ui.waitGone(QStringLiteral("signOutDialog")));
        QVERIFY(ui.find(QStringLiteral("drawer"))->property("opened").toBool()); // drawer stays open
        QCOMPARE(app.currentScreen(), QStringLiteral("homePage"));

        QVERIFY(openConfirmation());
        ui.clickAt(QPointF(ui.window()->width() - 5, ui.window()->height() / 2)); // tap outside
        QVERIFY(ui.waitGone(QStringLiteral("signOutDialog")));
        QCOMPARE(app.currentScreen(), QStringLiteral("homePage"));
        QCOMPARE(stored("WHEN").toString(), QStringLiteral("2020-01-01T00:00:00.000"));
        QCOMPARE(stored("LOGGED").toString(), QStringLiteral("true"));

        QVERIFY(openConfirmation());
        QVERIFY(ui.click(QStringLiteral("confirmSignOut")));
        QVERIFY(app.waitForScreen(QStringLiteral("splashScreen")));
        QCOMPARE(app.stackDepth(), 1);
        QCOMPARE(stored("LOGGED").toString(), QStringLiteral("false"));
        QVERIFY(stored("WHEN").toString() != QStringLiteral("2020-01-01T00:00:00.000"));
        QCOMPARE(stored("USERNAME").toString(), QStringLiteral("ana"));
        QCOMPARE(stored("NAME").toString(), QStringLiteral("Ana"));
        QCOMPARE(stored("LASTNAME").toString(), QStringLiteral("Ruiz"));
        QCOMPARE(stored("USERID").toString(), QStringLiteral("4"));
        QVERIFY(app.waitForScreen(QStringLiteral("loginPage")));
        QCOMPARE(ui.text(QStringLiteral("userField")), QString());
        QCOMPARE(app.stackDepth(), 1);
    }
};

// Supplies main() and runs the slots. The class with Q_OBJECT is defined in this .cpp, so its moc
// output has to be included after it.
QTEST_MAIN(ScreensTest)
#include "test_screens.moc"
