#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LoginExchange;

// State of the login screen: the two edit buffers and the login attempt.
class LoginPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit LoginPageState(QObject *parent = nullptr);

    QString userName() const { return m_userName; }
    void setUserName(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    bool busy() const { return !m_exchange.isNull(); }

    // One login attempt with the two texts as typed.
    Q_INVOKABLE void doLogin();

signals:
    void userNameChanged();
    void passwordChanged();
    void busyChanged();

private:
    void showConnectionError(const QString &prefix);
    void onCancelRequested(int dialogId);

    QString m_userName;
    QString m_password;
    QPointer<LoginExchange> m_exchange;
    int m_progressId = 0;
};
