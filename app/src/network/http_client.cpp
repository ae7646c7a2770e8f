#include "http_client.h"

#include "one_shot_body.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

namespace {

QNetworkReply *track(QNetworkReply *reply, QObject *context, std::function<void(const HttpAnswer &)> done)
{
    // The reply is released whatever happens to the context.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)]() {
        HttpAnswer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        answer.answered = status.isValid();
        answer.status = status.toInt();
        answer.error = reply->error();
        answer.body = reply->readAll();
        done(answer);
    });
    return reply;
}

QNetworkRequest makeRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(0); // no time limit
    return request;
}

} // namespace

QNetworkAccessManager &HttpClient::manager()
{
    static QNetworkAccessManager *instance = new QNetworkAccessManager();
    return *instance;
}

QNetworkReply *HttpClient::postJson(const QString &url, const QByteArray &body, QObject *context,
                                    std::function<void(const HttpAnswer &)> done)
{
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    // An answer of the server is taken as it comes: a redirect is a status like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // One request per user action: the transport must not send the POST again by itself.
    auto *upload = new OneShotBody(body);
    QNetworkReply *reply = manager().post(request, upload);
    upload->setParent(reply);
    return track(reply, context, std::move(done));
}

QNetworkReply *HttpClient::get(const QString &url, QObject *context, std::function<void(const HttpAnswer &)> done)
{
    return track(manager().get(makeRequest(url)), context, std::move(done));
}

void HttpClient::abandon(QNetworkReply *reply)
{
    if (!reply)
        return;
    // Nothing of an abandoned request reaches its screen: the callbacks go before the abort,
    // which would otherwise deliver a cancelled reply to them.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
}
