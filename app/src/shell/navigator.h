#pragma once

#include "result_login.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The app's navigation by destination. The screen states say where the user goes next; the app
// frame (MyApp.qml) picks the screen for each destination and carries the request out on its
// stack. Going to the splash, the login form or the home shell replaces every screen below: going
// back never returns to them. The viewer opens above the screen that asked for it.
class Navigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static Navigator *instance();
    static Navigator *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void showSplash();
    Q_INVOKABLE void showLogin();
    Q_INVOKABLE void showHome(const ResultLogin &login);
    // The document at `documentUrl` (already fetched once, so the cache holds it) under `title`.
    Q_INVOKABLE void showViewer(const QString &documentUrl, const QString &title);
    // Back to the screen below the current one; nothing when it is the only one.
    Q_INVOKABLE void back();

signals:
    void splashRequested();
    void loginRequested();
    void homeRequested(const ResultLogin &login);
    void viewerRequested(const QString &documentUrl, const QString &title);
    void backRequested();

private:
    // Qt 6.4 builds a default-constructible singleton itself and ignores create(); the private
    // constructor makes QML use the one instance through create().
    Navigator() = default;
};
