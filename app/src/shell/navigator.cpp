#include "navigator.h"

#include <QJSEngine>

Navigator *Navigator::instance()
{
    static Navigator *navigator = new Navigator();
    return navigator;
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void Navigator::replaceWith(const QString &screen, const QVariantMap &properties)
{
    emit replaceRequested(screen, properties);
}

void Navigator::push(const QString &screen, const QVariantMap &properties)
{
    emit pushRequested(screen, properties);
}

void Navigator::pop()
{
    emit popRequested();
}
