#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QJsonObject;
class QTcpServer;
class QTcpSocket;

// One request as the server received it.
struct DemoRequest
{
    QByteArray method;
    QByteArray target; // as sent, percent-encoding included
    QString path;      // target without the query, percent-decoded
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // First header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
};

// One answer. `delayMs` holds it back; `held` keeps it back until DemoServer::releaseHeld();
// `drop` closes the connection without any answer; `cutAt` (when not negative) announces the
// whole body but closes the connection after that many bytes of it.
struct DemoResponse
{
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    int delayMs = 0;
    bool held = false;
    bool drop = false;
    qsizetype cutAt = -1;
    // Further header lines of the answer, written as given after Content-Type.
    QList<QPair<QByteArray, QByteArray>> headers;

    static DemoResponse json(int status, const QByteArray &body);
    static DemoResponse bytes(int status, const QByteArray &contentType, const QByteArray &body);
    static DemoResponse notFound();
};

using DemoHandler = std::function<DemoResponse(const DemoRequest &)>;

// A document put on the store in place of what its path held, as a store whose documents change:
// served with these cache headers and, when asked for, validators that change with every version
// ("ETag" a digest of the bytes, "Last-Modified" the second it was put, a later one for each new
// version). A GET whose If-None-Match or If-Modified-Since still matches gets 304.
struct DemoStoredDocument
{
    QByteArray body;
    QByteArray cacheControl; // empty: no Cache-Control line
    QByteArray expires;      // empty: no Expires line
    bool etag = false;
    bool lastModified = false;
};

// A small HTTP/1.1 server on loopback for the demo run and the tests: a route table, scripted
// answers per path (status, body, delay, dropped connection), and a record of every request.
//
// Routes are registered by separate functions (see routes.h), one per group of endpoints.
// With the control endpoint enabled, another process can script it over HTTP:
//   POST /__demo/script       {"path":..., "status":..., "body":..., "contentType":..., "delayMs":..., "drop":...,
//                              "cutAt":..., "hold":..., "times":...}
//   POST /__demo/release      sends every answer held so far
//   POST /__demo/reset        drops every script and the request record
//   GET  /__demo/requests     the recorded requests as a JSON array
//   GET  /__demo/connections  {"open": N}: the connections the server holds open, the asking one not counted
//   POST /__demo/document     {"path":..., "pages":N or "scannedPages":N, "cacheControl":..., "expires":...,
//                              "etag":bool, "lastModified":bool}: a new version of a document (putDocument)
class DemoServer : public QObject
{
    Q_OBJECT

public:
    struct Script
    {
        DemoResponse response;
        int times = -1; // answers left; -1: every request
    };

    explicit DemoServer(QObject *parent = nullptr);
    ~DemoServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString site() const { return QStringLiteral("http://127.0.0.1"); }

    // Exact path; `method` empty accepts every method.
    void addRoute(const QByteArray &method, const QString &path, DemoHandler handler);
    // Every path that starts with `prefix` (the longest prefix wins).
    void addPrefixRoute(const QByteArray &method, const QString &prefix, DemoHandler handler);

    // Answers of `path` from now on, in front of its route.
    void script(const QString &path, const DemoResponse &response, int times = -1);
    // The same from {"path", "status", "body", "contentType", "delayMs", "drop", "cutAt", "hold", "times"}
    // ("hold": true keeps the answer back until releaseHeld); false when "path" is missing or
    // "status" is not 100 to 599.
    bool script(const QJsonObject &description);
    void clearScripts();
    // Sends every answer held so far, in the order their requests came.
    void releaseHeld();

    void setControlEnabled(bool enabled) { m_control = enabled; }

    // A new version of the document at `path` (as requested: "/" and backslashes between its parts).
    void putDocument(const QString &path, const DemoStoredDocument &document);
    // The same from {"path", "pages" | "scannedPages", "cacheControl", "expires", "etag", "lastModified"};
    // false when "path" or the pages are missing.
    bool putDocument(const QJsonObject &description);

    // Connections a client opened and has not closed yet (held answers keep theirs open).
    int openConnections() const { return int(m_connections.size()); }

    const QList<DemoRequest> &requests() const { return m_requests; }
    QList<DemoRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    // Largest request body accepted (bigger ones get 413 and the connection is closed).
    static constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

signals:
    void requestReceived(const DemoRequest &request);

private:
    struct Route
    {
        QByteArray method;
        QString path;
        bool prefix;
        DemoHandler handler;
    };
    struct Connection
    {
        QByteArray buffer;
        bool busy = false;
        bool inLoop = false; // processBuffer is working through the buffer
        bool resume = false; // ... and is asked to take the next request
    };

    void onNewConnection();
    void processBuffer(QTcpSocket *socket);
    void processRequest(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, const DemoResponse &response);
    std::optional<DemoResponse> control(const DemoRequest &request);
    DemoResponse dispatch(const DemoRequest &request);
    void send(QTcpSocket *socket, const DemoResponse &response, bool keepAlive);
    std::optional<DemoResponse> storedDocument(const DemoRequest &request) const;

    struct StoredVersion
    {
        DemoStoredDocument document;
        QByteArray etag;
        QByteArray lastModified;
        qint64 modifiedAt = 0; // seconds since the epoch
    };

    QTcpServer *m_server;
    QList<Route> m_routes;
    QHash<QString, QList<Script>> m_scripts;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<std::function<void()>> m_held;
    QList<DemoRequest> m_requests;
    QHash<QString, StoredVersion> m_documents;
    bool m_control = false;
};
