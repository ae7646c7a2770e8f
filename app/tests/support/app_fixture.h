#pragma once

#include "demo_server.h"
#include "ui_driver.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

// One run of the real app inside a test: an isolated preference file in a temporary folder, the
// demo server on a free loopback port with the app's address settings pointed at it, and the
// app frame loaded into a fresh engine.
class AppFixture
{
public:
    // `splashDelayMs` replaces the 4 s splash delay for this run.
    explicit AppFixture(int splashDelayMs = 100);

    // Points the process's temporary and cache folders into `folder`, so that a test sees
    // everything the app writes there (call before the app first uses them).
    static void useFoldersIn(const QTemporaryDir &folder);
    ~AppFixture();

    // Loads the app frame; false when it failed.
    bool start();
    // With user "demo" (id 42) stored as signed in: loads the app frame and waits for the home
    // shell with its format and customer lists loaded (an empty selector takes no input).
    bool startSignedIn();
    void stop();

    DemoServer &server() { return *m_server; }
    // For tests that something was not sent: a request to the demo server through the app's own
    // HTTP client (path kSettlePath), waited for. Qt sends a host's requests in the order they were
    // made, so once it is answered the server has seen every request the app made before it, and
    // has sent every answer it held back before it. False when no answer came.
    bool settle();
    static constexpr const char *kSettlePath = "/__settle";
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    UiDriver &ui() { return m_ui; }
    QQuickWindow *window() const;

    QString preferenceFile() const { return m_dir.filePath(QStringLiteral("preferences.ini")); }
    // Writes values into the preference file before the app starts.
    void presetPreferences(const QList<QPair<QString, QVariant>> &values);

    // objectName of the screen on top of the navigation stack.
    QString currentScreen() const;
    int stackDepth() const;
    bool waitForScreen(const QString &objectName, int timeoutMs = 5000) const;

    // The address the app uses for the login.
    QString loginUrl() const;

    // Opens the home shell directly with the login result of user 42 (for tests the splash
    // routing is not part of) and waits until it has come to rest.
    bool showHome();
    // From the home shell: searches the adhesion contracts for `cedula`, taps the first row and
    // waits for the viewer, which shows what the tap's check got: `viewerAnswer`. An answer that
    // would open no viewer (not a 200, dropped, held) goes to the viewer's own fetch instead, the
    // viewer being opened for the row's document without a check. Returns the document's path on
    // the server ("" on failure).
    QString openViewer(const QString &cedula, const DemoResponse &viewerAnswer);
    // The same for a contract the search answers with alone, whose document lies at
    // `contractPath` ("/" between parts) and is `document` for every download of it.
    QString openViewerOf(const QString &contractPath, const QByteArray &document);
    // The document's path on the server for a contract path ("/" between parts).
    static QString storePath(const QString &contractPath);

private:
    // Searches for `cedula` and opens the viewer of the document at `contractPath` as openViewer says.
    QString searchAndOpen(const QString &cedula, const QString &contractPath, const DemoResponse &viewerAnswer);

    QTemporaryDir m_dir;
    std::unique_ptr<DemoServer> m_server;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    UiDriver m_ui;
};
