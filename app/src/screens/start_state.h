#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// State of the splash screen: a one-shot timer whose expiry routes to the home shell (a user is
// stored as signed in) or to the login screen.
class StartState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit StartState(QObject *parent = nullptr);

    // Delay of every splash screen created from now on; 4000 ms unless a test shortens it.
    static void setRoutingDelay(int milliseconds);
    static int routingDelay();

    // Starts the timer; only the first call of a splash screen does anything.
    Q_INVOKABLE void startTime();

    // Reads the store and replaces the splash screen.
    Q_INVOKABLE void route();

private:
    QTimer m_timer;
    bool m_started = false;
};
