// Walks through every screen of the app against the demo server and saves a picture of each:
//   screenshot_tour <folder>
// Run it headless under xvfb-run (see README). Not part of the test run.
#include "app_fixture.h"

#include "message_box.h"

#include <QApplication>
#include <QDir>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

namespace {

bool save(AppFixture &app, const QString &folder, const QString &name)
{
    QTest::qWait(700); // let animations and charts settle
    const QImage image = app.window()->grabWindow();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = !image.isNull() && image.save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);
    bool ok = true;

    {
        AppFixture app(1500);
        DemoResponse slow = DemoResponse::json(200, R"({"result":0,"data":{},"message":""})");
        slow.delayMs = 3000;
        app.server().script(QStringLiteral("/api/Auth/Login"), slow, 1);
        ok &= app.start();
        ok &= save(app, folder, QStringLiteral("01-splash"));
        ok &= app.waitForScreen(QStringLiteral("loginPage"));
        ok &= save(app, folder, QStringLiteral("02-login"));
        ok &= app.ui().enterText(QStringLiteral("userField"), QStringLiteral("demo"));
        ok &= app.ui().enterText(QStringLiteral("passwordField"), QStringLiteral("equivocada"));
        ok &= app.ui().click(QStringLiteral("loginButton"));
        ok &= app.ui().waitForDialog(QStringLiteral("progressDialog")) != nullptr;
        ok &= save(app, folder, QStringLiteral("03-login-progress"));
        ok &= app.ui().waitForDialog(QStringLiteral("errorDialog"), 10000) != nullptr;
        ok &= save(app, folder, QStringLiteral("04-login-refused"));
        ok &= app.ui().click(QStringLiteral("errorDialogButton"));
        ok &= app.ui().waitGone(QStringLiteral("errorDialog"));
        ok &= app.ui().enterText(QStringLiteral("passwordField"), QStringLiteral("demo"));
        ok &= app.ui().click(QStringLiteral("loginButton"));
        ok &= app.waitForScreen(QStringLiteral("homePage"));
        ok &= save(app, folder, QStringLiteral("05-home-adhesion"));
        ok &= app.ui().click(QStringLiteral("tabTerminacion"));
        ok &= save(app, folder, QStringLiteral("06-home-terminacion"));
        ok &= app.ui().click(QStringLiteral("tabEstadisticas"));
        ok &= app.ui().waitFor(QStringLiteral("statisticsPage"));
        ok &= save(app, folder, QStringLiteral("07-estadisticas"));
        ok &= app.ui().click(QStringLiteral("menuButton"));
        ok &= app.ui().waitForDialog(QStringLiteral("drawer")) != nullptr;
        ok &= save(app, folder, QStringLiteral("08-drawer"));
        ok &= app.ui().click(QStringLiteral("drawerSignOut"));
        ok &= app.ui().waitForDialog(QStringLiteral("signOutDialog")) != nullptr;
        ok &= save(app, folder, QStringLiteral("09-sign-out-confirmation"));
        ok &= app.ui().click(QStringLiteral("confirmSignOut"));
        ok &= app.waitForScreen(QStringLiteral("splashScreen"));
        ok &= app.waitForScreen(QStringLiteral("loginPage"));
    }
    {
        AppFixture app;
        app.server().script(QStringLiteral("/api/Auth/Login"), DemoResponse::json(500, "{}"));
        ok &= app.start() && app.waitForScreen(QStringLiteral("loginPage"));
        ok &= app.ui().click(QStringLiteral("loginButton"));
        ok &= app.ui().waitForDialog(QStringLiteral("errorDialog")) != nullptr;
        ok &= save(app, folder, QStringLiteral("10-login-server-error"));
    }
    std::printf("%s\n", ok ? "screenshot tour: done" : "screenshot tour: some steps failed");
    return ok ? 0 : 1;
}
