#include "clases/app_start.h"

#include "clases/app_settings.h"
#include "clases/material_icons.h"
#include "clases/message_box.h"
#include "clases/preference_store.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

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
    return QUrl(QStringLiteral("qrc:/qt/qml/Contratos/MyApp.qml"));
}

bool AppStart::load(QQmlApplicationEngine &engine)
{
    MaterialIcons::loadFont();
    MessageBox::instance()->reset();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(frameUrl());
    return !engine.rootObjects().isEmpty();
}
