#include "navigator.h"
#include "log_categories.h"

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

void Navigator::showSplash()
{
    qCDebug(lcNavigation) << "to the splash screen";
    emit splashRequested();
}

void Navigator::showLogin()
{
    qCDebug(lcNavigation) << "to the login form";
    emit loginRequested();
}

void Navigator::showHome(const ResultLogin &login)
{
    qCDebug(lcNavigation) << "to the home shell";
    emit homeRequested(login);
}

void Navigator::showViewer(const QString &documentUrl, const QString &title)
{
    qCDebug(lcNavigation) << "to the viewer:" << documentUrl;
    emit viewerRequested(documentUrl, title);
}

void Navigator::back()
{
    qCDebug(lcNavigation) << "back";
    emit backRequested();
}
