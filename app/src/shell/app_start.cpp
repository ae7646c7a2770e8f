#include "app_start.h"

#include "accessible_item.h"
#include "app_settings.h"
#include "keyboard_navigation.h"
#include "material_icons.h"
#include "message_box.h"
#include "preference_store.h"

#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>

bool AppStart::printHelpIfAsked(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!AppSettings::helpRequested(arguments))
        return false;
    const QString program = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    const QByteArray text = AppSettings::helpText(program).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return true;
}

void AppStart::prepareProcess()
{
    // The style can be chosen only once per process, before the first controls are loaded.
    static bool styled = false;
    if (!styled)
        QQuickStyle::setStyle(QStringLiteral("Material"));
    styled = true;
}

void AppStart::configure(const QStringList &arguments)
{
    AppSettings::configure(arguments);
    PreferenceStore::useFile(AppSettings::preferenceFile());
}

QUrl AppStart::frameUrl()
{
    // Qt 6.4 has no QQmlApplicationEngine::loadFromModule (it came with 6.5), so the frame is
    // loaded by its address in the module's resources (RESOURCE_PREFIX /qt/qml, URI Contratos).
    return QUrl(QStringLiteral("qrc:/qt/qml/Contratos/qml/MyApp.qml"));
}

bool AppStart::load(QQmlApplicationEngine &engine)
{
    MaterialIcons::loadFont();
    AccessibleItem::install();
    MessageBox::instance()->reset();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(frameUrl());
    if (engine.rootObjects().isEmpty())
        return false;
    KeyboardNavigation::instance()->watch(qobject_cast<QQuickWindow *>(engine.rootObjects().first()));
    return true;
}
