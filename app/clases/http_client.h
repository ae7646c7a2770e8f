#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;

// What came back from one request: either a transport failure (no HTTP answer at all),
// or an HTTP status with the whole body.
struct HttpAnswer
{
    bool answered = false; // false: no connection, refused, dropped, ...
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    // An answer with its whole body: a connection that ends before the announced length leaves
    // `answered` true with an error.
    bool complete() const { return answered && error == QNetworkReply::NoError; }
};

// Thin layer over the app's one network access manager. Requests have no time limit and are
// never retried: a POST whose connection drops before the answer fails instead of going out again. The callback runs on the UI thread, and only while `context` still exists:
// answers that arrive after their screen was discarded are dropped.
namespace HttpClient {

QNetworkAccessManager &manager();

// POST with the one header "Content-Type: application/json;charset=UTF-8".
QNetworkReply *postJson(const QString &url, const QByteArray &body, QObject *context,
                        std::function<void(const HttpAnswer &)> done);

// Plain GET without headers of its own.
QNetworkReply *get(const QString &url, QObject *context, std::function<void(const HttpAnswer &)> done);

// Ends a request the user gave up: the connection is closed and its callback never runs.
// A null reply (already finished) is ignored.
void abandon(QNetworkReply *reply);

} // namespace HttpClient
