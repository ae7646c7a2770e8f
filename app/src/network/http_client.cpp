#include "http_client.h"

#include "one_shot_body.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

const char *const kTooLarge = "tooLarge";
const char *const kAbandoned = "abandoned";

// The requests made for one context, given up together when the context goes: the newest first,
// so that requests still waiting in Qt's queue for a free connection are taken out of it before
// the older ones free their connections (which would send a waiting one at once).
class ContextRequests : public QObject
{
public:
    static ContextRequests *of(QObject *context)
    {
        static const QString name = QStringLiteral("HttpClient.requests");
        if (auto *found = context->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
            return static_cast<ContextRequests *>(found);
        auto *requests = new ContextRequests(context);
        requests->setObjectName(name);
        return requests;
    }

    void add(QNetworkReply *reply)
    {
        m_replies.removeIf([](const QPointer<QNetworkReply> &kept) { return kept.isNull(); });
        m_replies.append(reply);
    }

    ~ContextRequests() override
    {
        for (auto it = m_replies.crbegin(); it != m_replies.crend(); ++it)
            HttpClient::abandon(*it);
    }

private:
    explicit ContextRequests(QObject *context) : QObject(context) {}

    QList<QPointer<QNetworkReply>> m_replies;
};

QNetworkReply *track(QNetworkReply *reply, qint64 maxBody, QObject *context,
                     std::function<void(const HttpAnswer &)> done)
{
    HttpClient::limitBody(reply, maxBody);
    // The reply is released whatever happens to the context.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // A request whose screen has gone is given up like one the user gave up: its answer has no one
    // left to go to, and a server that never answers must not keep its connection.
    ContextRequests::of(context)->add(reply);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)]() {
        if (reply->property(kAbandoned).toBool())
            return;
        HttpAnswer answer;
        answer.error = reply->error();
        if (reply->property(kTooLarge).toBool()) {
            // What arrived of the body is not the answer: handing on a part of it would pass for a
            // complete (and wrong) one.
            answer.tooLarge = true;
            done(answer);
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        answer.answered = status.isValid();
        answer.status = status.toInt();
        answer.body = reply->readAll();
        answer.headers = reply->rawHeaderPairs();
        done(answer);
    });
    return reply;
}

QNetworkRequest makeRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(0); // no time limit
    // An answer of the server is taken as it comes: a redirect is a status like any other.
    // Following it would send a request the user did not ask for, beyond the one-shot guard.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

} // namespace

void HttpClient::limitBody(QNetworkReply *reply, qint64 maxBytes)
{
    const auto stopIfTooLarge = [reply, maxBytes](qint64 size) {
        if (size <= maxBytes || reply->property(kTooLarge).toBool())
            return;
        reply->setProperty(kTooLarge, true);
        reply->abort();
    };
    // The announced length stops the reply before its body comes; the count of bytes received
    // stops one whose length was not announced (or announced wrongly).
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stopIfTooLarge]() {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            stopIfTooLarge(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [stopIfTooLarge](qint64 received, qint64) { stopIfTooLarge(received); });
}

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
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    // One request per user action: the transport must not send the POST again by itself.
    auto *upload = new OneShotBody(body);
    QNetworkReply *reply = manager().post(request, upload);
    upload->setParent(reply);
    return track(reply, kMaxAnswerBytes, context, std::move(done));
}

QNetworkReply *HttpClient::get(const QString &url, QObject *context, std::function<void(const HttpAnswer &)> done)
{
    return get(url, {}, context, std::move(done));
}

QNetworkReply *HttpClient::get(const QString &url, const QList<QNetworkReply::RawHeaderPair> &headers, QObject *context,
                               std::function<void(const HttpAnswer &)> done)
{
    // Qt's HTTP channel sends a GET again on a new connection when the server drops the old one
    // before answering, and has no switch to turn that off; what it does before any resend is
    // rewind the request's body. So the GET goes out as a custom request with the same verb and
    // an empty body that refuses the rewind: the reply then fails with ContentReSendError and the
    // server sees the request once. (Qt caches only what its own GET operation fetched, which is
    // why the document cache keeps its copies itself.)
    QNetworkRequest request = makeRequest(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    auto *noBody = new OneShotBody(QByteArray());
    QNetworkReply *reply = manager().sendCustomRequest(request, "GET", noBody);
    noBody->setParent(reply);
    return track(reply, kMaxDocumentBytes, context, std::move(done));
}

void HttpClient::abandon(QNetworkReply *reply)
{
    if (!reply || reply->property(kAbandoned).toBool())
        return;
    // Nothing of an abandoned request reaches its screen: the mark keeps the callback from running
    // when the abort finishes the reply. The reply's connections stay as they are: Qt carries the
    // abort to its HTTP thread through a connection of the reply's own, and only there is the
    // connection closed, or the request taken out of the queue it waits in for a free connection.
    reply->setProperty(kAbandoned, true);
    reply->abort();
}
