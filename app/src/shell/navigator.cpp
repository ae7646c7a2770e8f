/*
 * Turns each navigation call into one signal and keeps no record of it, so a request made while
 * nothing is connected is lost. C++ callers and QML must share the same object for the signals to
 * arrive, which is why create() returns instance().
 */
#include "navigator.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace {
// Developer diagnostics of this unit, on standard error (see the README for turning on its
// debug lines).
Q_LOGGING_CATEGORY(lcNavigation, "contratos.navigation", QtInfoMsg)
} // namespace

Navigator *Navigator::instance()
{
    static Navigator *navigator = new Navigator();
    return navigator;
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine could delete an object that the static pointer still refers to.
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
