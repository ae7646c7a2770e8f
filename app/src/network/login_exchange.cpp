#include "login_exchange.h"

#include "connection_path.h"
#include "http_client.h"
#include "json_fields.h"

LoginExchange::LoginExchange(QObject *parent) : QObject(parent)
{}

QByteArray LoginExchange::requestBody(const QString &username, const QString &password)
{
    nlohmann::ordered_json body;
    body["username"] = username.toStdString();
    body["password"] = password.toStdString();
    return JsonFields::compact(body);
}

LoginExchange::Outcome LoginExchange::classify(bool answered, int status, const QByteArray &body, ResultLogin *result)
{
    if (!answered)
        return Outcome::ConnectionFailure;
    if (status != 200)
        return Outcome::RejectedByServer;
    const nlohmann::json document = JsonFields::parse(body);
    if (document.is_discarded())
        return Outcome::ConnectionFailure;
    const std::optional<ResultLogin> decoded = ResultLogin::fromJson(document);
    if (!decoded)
        return Outcome::Undecodable;
    if (!decoded->isAccepted())
        return Outcome::CredentialsRefused;
    // An accepted answer must carry the user's id: every request names the user by it. A text
    // field without value (null or absent) is kept as the empty text, which the store accepts.
    if (!decoded->data().hasUsersystemid())
        return Outcome::Undecodable;
    if (result)
        *result = *decoded;
    return Outcome::Accepted;
}

void LoginExchange::start(const QString &username, const QString &password)
{
    m_reply = HttpClient::postJson(
        ConnectionPath().loginUrl, requestBody(username, password), this, [this](const HttpAnswer &answer) {
            ResultLogin result;
            const Outcome outcome = classify(answer.answered, answer.status, answer.body, &result);
            emit finished(outcome, result);
        });
}

void LoginExchange::abandon()
{
    HttpClient::abandon(m_reply);
}
