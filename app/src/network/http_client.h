#pragma once

#include "http_answer.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;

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
