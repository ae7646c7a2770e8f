#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The app's navigation stack as seen from the screen states. Screens are named after their QML
// component ("SplashScreen", "LoginPage", "Home", ...); the app frame (MyApp.qml) carries the
// requests out on its StackView.
class Navigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static Navigator *instance();
    static Navigator *create(QQmlEngine *, QJSEngine *);

    // Push the new screen and remove the one it replaces: going back never returns to it.
    Q_INVOKABLE void replaceWith(const QString &screen, const QVariantMap &properties = {});
    Q_INVOKABLE void push(const QString &screen, const QVariantMap &properties = {});
    Q_INVOKABLE void pop();

signals:
    void replaceRequested(const QString &screen, const QVariantMap &properties);
    void pushRequested(const QString &screen, const QVariantMap &properties);
    void popRequested();

private:
    // Qt 6.4 builds a default-constructible singleton itself and ignores create(); the private
    // constructor makes QML use the one instance through create().
    Navigator() = default;
};
