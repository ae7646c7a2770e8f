#include "app_fixture.h"

#include "app_settings.h"
#include "app_start.h"
#include "connection_path.h"
#include "demo_contracts.h"
#include "http_client.h"
#include "navigator.h"
#include "preference_store.h"
#include "start_state.h"
#include "routes.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Without this reference the linker may drop a statically linked QML module's plugin, and the
// engine would not find its types.
Q_IMPORT_QML_PLUGIN(ContratosPlugin)

AppFixture::AppFixture(int splashDelayMs) : m_server(std::make_unique<DemoServer>())
{
    registerDemoRoutes(*m_server);
    // Port 0 lets the system pick a free port. The number is known only once listen() has
    // succeeded, so the settings are filled in after it.
    if (!m_server->listen(0))
        qFatal("demo server: cannot listen on loopback");
    AppSettings::Values values;
    values.baseApiRestSite = m_server->site();
    values.baseApiRestPort = QString::number(m_server->port());
    // The demo server is the document store too; its address needs the port.
    values.baseURLDocuments = m_server->site() + QLatin1Char(':') + values.baseApiRestPort;
    values.preferenceFile = preferenceFile();
    AppSettings::set(values);
    PreferenceStore::useFile(preferenceFile());
    StartState::setRoutingDelay(splashDelayMs);
}

void AppFixture::useFoldersIn(const QTemporaryDir &folder)
{
    // Only the temporary folder is created here: TMPDIR is expected to exist, while a cache folder
    // is by convention made by whoever writes to it.
    QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(folder.filePath(QStringLiteral("tmp"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder.filePath(QStringLiteral("cache"))));
}

AppFixture::~AppFixture()
{
    // The QML objects go while the store still uses this run's file; only then is the store
    // detached from a folder that is about to be deleted.
    stop();
    PreferenceStore::useFile(QString());
}

void AppFixture::presetPreferences(const QList<QPair<QString, QVariant>> &values)
{
    PreferenceStore::useFile(QString()); // forget the cached store while the file changes
    {
        // The inner block matters: QSettings writes its values out at the latest in its
        // destructor, so the file is complete before the store is pointed at it again.
        QSettings settings(preferenceFile(), QSettings::IniFormat);
        for (const auto &value : values)
            settings.setValue(value.first, value.second);
    }
    PreferenceStore::useFile(preferenceFile());
}

bool AppFixture::start()
{
    AppStart::prepareProcess();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    if (!AppStart::load(*m_engine))
        return false;
    // window() is null when there is no root object or the first one is not a window; the driver
    // then gets null as well and its lookups find nothing.
    m_ui.setWindow(window());
    if (!window())
        return false;
    // Text entry waits for active focus, which an item gets only in an active window.
    window()->requestActivate();
    return QTest::qWaitForWindowExposed(window());
}

bool AppFixture::startSignedIn()
{
    presetPreferences({{QStringLiteral("LOGGED"), true},
                       {QStringLiteral("USERNAME"), QStringLiteral("demo")},
                       {QStringLiteral("USERID"), 42}});
    return start() && waitForScreen(QStringLiteral("homePage")) && QTest::qWaitFor([&] {
               QObject *customers = m_ui.find(QStringLiteral("customerCombo"));
               return customers && customers->property("count").toInt() > 0;
           });
}

void AppFixture::stop()
{
    // The driver lets go of the window first, because the engine destroys its root objects. A
    // second call, such as the destructor's after an explicit stop(), finds an empty pointer and
    // changes nothing.
    m_ui.setWindow(nullptr);
    m_engine.reset();
}

bool AppFixture::settle()
{
    bool answered = false;
    QObject context;
    HttpClient::get(m_server->site() + QLatin1Char(':') + QString::number(m_server->port())
                        + QLatin1String(kSettlePath),
                    &context, [&answered](const HttpAnswer &) { answered = true; });
    return QTest::qWaitFor([&answered] { return answered; }, 10000);
}

QQuickWindow *AppFixture::window() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
}

QString AppFixture::currentScreen() const
{
    // Looked up anew on each call, so it can be polled while the frame is still loading; with no
    // navigator or no current item the result is an empty name.
    QObject *navigator = m_ui.find(QStringLiteral("navigator"));
    auto *current = navigator ? navigator->property("currentItem").value<QQuickItem *>() : nullptr;
    return current ? current->objectName() : QString();
}

int AppFixture::stackDepth() const
{
    QObject *navigator = m_ui.find(QStringLiteral("navigator"));
    // -1 means there is no navigator, which keeps that case apart from an empty stack with depth
    // 0.
    return navigator ? navigator->property("depth").toInt() : -1;
}

bool AppFixture::waitForScreen(const QString &objectName, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return currentScreen() == objectName; }, timeoutMs);
}

QString AppFixture::loginUrl() const
{
    return ConnectionPath().loginUrl;
}

bool AppFixture::showHome()
{
    const ResultLogin login(1, User(42, QStringLiteral("Demo"), QStringLiteral("demo"), QStringLiteral("User")),
                            QStringLiteral("OK"));
    Navigator::instance()->showHome(login);
    QObject *navigator = m_ui.find(QStringLiteral("navigator"));
    return navigator && waitForScreen(QStringLiteral("homePage"))
        && QTest::qWaitFor([navigator] { return !navigator->property("busy").toBool(); });
}

QString AppFixture::storePath(const QString &contractPath)
{
    QString path = contractPath;
    // Only the leading slash stays a slash: "a/b.pdf" becomes "/a\b.pdf". Scripted answers are
    // registered under this exact form.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QLatin1Char('/') + path;
}

QString AppFixture::openViewer(const QString &cedula, const DemoResponse &viewerAnswer)
{
    const QList<DemoContract> found = DemoContracts::search(QStringLiteral("1"), QStringLiteral("8"), QString(),
                                                            QStringLiteral("1"), cedula);
    if (found.isEmpty())
        return QString();
    const QString contractPath = found.front().path;
    return searchAndOpen(cedula, contractPath, viewerAnswer);
}

QString AppFixture::openViewerOf(const QString &contractPath, const QByteArray &document)
{
    const nlohmann::json rows{{"result", 1},
                              {"data",
                               {{{"contractID", 1},
                                 {"applicant", "ANA"},
                                 {"customerid", "8"},
                                 {"vehicle", "X"},
                                 {"path", contractPath.toStdString()}}}}};
    server().script(QStringLiteral("/api/ContratosAdh/GetContracts"),
                    DemoResponse::json(200, QByteArray::fromStdString(rows.dump())), 1);
    const DemoResponse answer = DemoResponse::bytes(200, "application/pdf", document);
    const QString path = searchAndOpen(QStringLiteral("ANA"), contractPath, answer);
    if (!path.isEmpty())
        server().script(path, answer); // every later download of it too (a share)
    return path;
}

QString AppFixture::searchAndOpen(const QString &cedula, const QString &contractPath, const DemoResponse &viewerAnswer)
{
    // The screen's start-up loads both lists; the form has its final height once both are in.
    const auto listed = [this](const char *combo) {
        QObject *box = m_ui.find(QLatin1String(combo));
        return box && box->property("count").toInt() > 0;
    };
    if (!m_ui.waitFor(QStringLiteral("adhesionPage"))
        || !QTest::qWaitFor([&listed] { return listed("formatCombo") && listed("customerCombo"); })
        || !m_ui.enterText(QStringLiteral("cedulaField"), cedula) || !m_ui.click(QStringLiteral("searchButton"))
        || !QTest::qWaitFor([this] { return m_ui.find(QStringLiteral("contractRow_0")) != nullptr; })
        || !m_ui.waitGone(QStringLiteral("progressDialog")))
        return QString();
    const QString path = storePath(contractPath);
    // The viewer a tap opens shows what the tap's check received. An answer that opens no viewer
    // (an error, none at all, one held back) can only reach a viewer's own fetch: the viewer is
    // then opened for the row's document without a check.
    const bool opensViewer = viewerAnswer.status == 200 && !viewerAnswer.drop && !viewerAnswer.held;
    if (!opensViewer) {
        server().script(path, viewerAnswer, 1);
        Navigator::instance()->showViewer(AppSettings::baseURLDocuments() + path, QStringLiteral("ANA"));
        return waitForScreen(QStringLiteral("pdfScreen")) ? path : QString();
    }
    server().script(path, viewerAnswer, 1);
    if (!m_ui.click(QStringLiteral("contractRow_0")) || !waitForScreen(QStringLiteral("pdfScreen")))
        return QString();
    return path;
}
