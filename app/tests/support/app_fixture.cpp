#include "app_fixture.h"

#include "app_settings.h"
#include "app_start.h"
#include "connection_path.h"
#include "preference_store.h"
#include "start_state.h"
#include "routes.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ContratosPlugin)

AppFixture::AppFixture(int splashDelayMs) : m_server(std::make_unique<DemoServer>())
{
    registerDemoRoutes(*m_server);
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

AppFixture::~AppFixture()
{
    stop();
    PreferenceStore::useFile(QString());
}

void AppFixture::presetPreferences(const QList<QPair<QString, QVariant>> &values)
{
    PreferenceStore::useFile(QString()); // forget the cached store while the file changes
    {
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
    m_ui.setWindow(window());
    if (!window())
        return false;
    window()->requestActivate();
    return QTest::qWaitForWindowExposed(window());
}

bool AppFixture::startSignedIn()
{
    presetPreferences({{QStringLiteral("LOGGED"), true}, {QStringLiteral("USERNAME"), QStringLiteral("demo")},
                       {QStringLiteral("USERID"), 42}});
    return start() && waitForScreen(QStringLiteral("homePage"))
           && QTest::qWaitFor([&] {
                  QObject *customers = m_ui.find(QStringLiteral("customerCombo"));
                  return customers && customers->property("count").toInt() > 0;
              });
}

void AppFixture::stop()
{
    m_ui.setWindow(nullptr);
    m_engine.reset();
}

QQuickWindow *AppFixture::window() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
}

QString AppFixture::currentScreen() const
{
    QObject *navigator = m_ui.find(QStringLiteral("navigator"));
    auto *current = navigator ? navigator->property("currentItem").value<QQuickItem *>() : nullptr;
    return current ? current->objectName() : QString();
}

int AppFixture::stackDepth() const
{
    QObject *navigator = m_ui.find(QStringLiteral("navigator"));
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
