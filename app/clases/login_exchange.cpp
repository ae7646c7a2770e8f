/*
 * Sends a login request and sorts its answer into an outcome. start posts the body from
 * requestBody, classify judges the answer from its arguments alone, and the finished signal
 * carries the outcome and the result to the listeners.
 */
#include "clases/login_exchange.h"

#include "clases/conection_path.h"
#include "clases/http_client.h"
#include "clases/json_fields.h"

LoginExchange::LoginExchange(QObject *parent) : QObject(parent) {}

QByteArray LoginExchange::requestBody(const QString &username, const QString &password)
{
    // The ordered type keeps username ahead of password; a plain json object would sort the keys.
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
    // A 200 body that is not JSON counts as a connection failure, while JSON of the wrong shape is
    // Undecodable.
    if (document.is_discarded())
        return Outcome::ConnectionFailure;
    const std::optional<ResultLogin> decoded = ResultLogin::fromJson(document);
    if (!decoded)
        return Outcome::Undecodable;
    // Tested before the names, so a decoded refusal that lacks them still reads as
    // CredentialsRefused.
    if (!decoded->isAccepted())
        return Outcome::CredentialsRefused;
    // An accepted answer must name the user completely: the store keeps all four values.
    const User &user = decoded->data();
    if (!user.hasUsersystemid() || !user.hasName() || !user.hasUsername() || !user.hasLastname())
        return Outcome::Undecodable;
    // Written on Accepted only, so finished carries a default ResultLogin with every other
    // outcome.
    if (result)
        *result = *decoded;
    return Outcome::Accepted;
}

void LoginExchange::start(const QString &username, const QString &password)
{
    // With this as context the answer is dropped once the exchange is destroyed, so the lambda
    // never runs on a dead object.
    HttpClient::postJson(ConnectionPath().loginUrl, requestBody(username, password), this,
                         [this](const HttpAnswer &answer) {
                             ResultLogin result;
                             const Outcome outcome = classify(answer.answered, answer.status, answer.body, &result);
                             emit finished(outcome, result);
                         });
}
