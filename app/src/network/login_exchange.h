#pragma once

#include "result_login.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

// One login exchange: POST of {"username","password"} to the login address and the outcome of
// the reply. The exchange object lives until its outcome has been reported.
class LoginExchange : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Accepted,           // status 200, "result" the integer 1
        CredentialsRefused, // status 200, any other "result"
        RejectedByServer,   // any status other than 200
        ConnectionFailure,  // no HTTP answer, or a body that is not JSON
        Undecodable,        // status 200, JSON that does not fit the login answer
    };
    Q_ENUM(Outcome)

    explicit LoginExchange(QObject *parent = nullptr);

    // The compact UTF-8 request body, the two texts unchanged.
    static QByteArray requestBody(const QString &username, const QString &password);
    // Classifies one reply (answered, status, body).
    static Outcome classify(bool answered, int status, const QByteArray &body, ResultLogin *result);

    void start(const QString &username, const QString &password);
    // Gives the exchange up: its connection is closed and `finished` is never emitted.
    void abandon();

signals:
    void finished(LoginExchange::Outcome outcome, const ResultLogin &result);

private:
    QPointer<QNetworkReply> m_reply;
};
