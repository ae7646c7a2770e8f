#pragma once

#include "http_answer.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;

// Thin layer over the app's one network access manager. Requests have no time limit and are
// never retried: a request (POST or GET) whose connection drops before the answer fails instead
// of going out again. The callback runs on the UI thread, and only while `context` still exists:
// a request whose screen was discarded is ended, and its answer never arrives.
namespace HttpClient {

// Largest bodies the app takes in. Every body is held in memory whole, so a server that sends
// without end must not be able to exhaust it. A JSON answer of the REST server at its limit holds
// some 150,000 contract rows, far beyond any search the list can show; a contract document at its
// limit is hundreds of times a generated contract. A larger body is stopped as soon as its
// announced length or the bytes received show it, and its request ends as one without an answer.
constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;
constexpr qint64 kMaxDocumentBytes = 64 * 1024 * 1024;

QNetworkAccessManager &manager();

// Stops `reply` (OperationCanceledError) once its body is known to exceed `maxBytes`; the
// reply's "tooLarge" property is then true.
void limitBody(QNetworkReply *reply, qint64 maxBytes);

// POST with the one header "Content-Type: application/json;charset=UTF-8"; the answer's body
// is limited to kMaxAnswerBytes.
QNetworkReply *postJson(const QString &url, const QByteArray &body, QObject *context,
                        std::function<void(const HttpAnswer &)> done);

// Plain GET without headers of its own, of a document: the body is limited to kMaxDocumentBytes.
// It reaches the server at most once, like a POST.
QNetworkReply *get(const QString &url, QObject *context, std::function<void(const HttpAnswer &)> done);
// The same with request headers of the caller's (the document cache's validators).
QNetworkReply *get(const QString &url, const QList<QNetworkReply::RawHeaderPair> &headers, QObject *context,
                   std::function<void(const HttpAnswer &)> done);

// Ends a request the user gave up: its connection is closed (or, while the request still waits
// for a free connection, it is never sent) and its callback never runs. A null reply (already
// finished) is ignored. A request whose context is destroyed is abandoned the same way.
void abandon(QNetworkReply *reply);

} // namespace HttpClient
