#include "demo_server.h"

#include "demo_contracts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QLocale>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// Bytes a connection may pile up without the end of its header before it is refused with 431.
constexpr qsizetype kMaxHeader = 64 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

QByteArray DemoRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// Tells a repeated header from a single one, which header() cannot, since it stops at the first
// match.
int DemoRequest::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &h : headers)
        count += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

DemoResponse DemoResponse::json(int status, const QByteArray &body)
{
    DemoResponse response;
    response.status = status;
    response.body = body;
    return response;
}

DemoResponse DemoResponse::bytes(int status, const QByteArray &contentType, const QByteArray &body)
{
    DemoResponse response;
    response.status = status;
    response.contentType = contentType;
    response.body = body;
    return response;
}

DemoResponse DemoResponse::notFound()
{
    return bytes(404, "text/plain; charset=utf-8", "Not Found");
}

DemoServer::DemoServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &DemoServer::onNewConnection);
}

DemoServer::~DemoServer() = default;

bool DemoServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 DemoServer::port() const
{
    return m_server->serverPort();
}

void DemoServer::addRoute(const QByteArray &method, const QString &path, DemoHandler handler)
{
    m_routes.append({method, path, false, std::move(handler)});
}

void DemoServer::addPrefixRoute(const QByteArray &method, const QString &prefix, DemoHandler handler)
{
    m_routes.append({method, prefix, true, std::move(handler)});
}

// Scripts of a path queue up, and only the first is used until its count runs out. One without a
// limit hides those added after it until clearScripts.
void DemoServer::script(const QString &path, const DemoResponse &response, int times)
{
    m_scripts[path].append({response, times});
}

// Nothing is queued when this returns false. Number and boolean fields that are absent or of
// another type take their default: status 200, no delay, no cut, unlimited times.
bool DemoServer::script(const QJsonObject &o)
{
    const QString path = o.value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        return false;
    DemoResponse response;
    response.status = o.value(QStringLiteral("status")).toInt(200);
    // A status is three digits, 100 to 599: any other would make the answer's status line unreadable.
    if (response.status < 100 || response.status > 599)
        return false;
    response.body = o.value(QStringLiteral("body")).toString().toUtf8();
    if (o.contains(QStringLiteral("contentType")))
        response.contentType = o.value(QStringLiteral("contentType")).toString().toUtf8();
    response.delayMs = o.value(QStringLiteral("delayMs")).toInt(0);
    response.drop = o.value(QStringLiteral("drop")).toBool(false);
    response.cutAt = o.value(QStringLiteral("cutAt")).toInteger(-1);
    response.held = o.value(QStringLiteral("hold")).toBool(false);
    script(path, response, o.value(QStringLiteral("times")).toInt(-1));
    return true;
}

void DemoServer::clearScripts()
{
    m_scripts.clear();
}

QList<DemoRequest> DemoServer::requestsTo(const QString &path) const
{
    QList<DemoRequest> result;
    for (const DemoRequest &request : m_requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

void DemoServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // An answer goes out as it is written: waiting to fill a packet would hold the end of a
        // small body back for the client's delayed acknowledgement (some 40 ms).
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
            m_connections[socket].buffer += socket->readAll();
            processBuffer(socket);
        });
        // Removing the entry tells a pending answer that its peer is gone. The socket is deleted
        // later because this can run inside one of its own calls, such as the abort in
        // processRequest.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

// Answers the requests in the connection's buffer one after another. An answer sent at once asks
// for the next request from inside processRequest; that inner call only flags the wish and this
// loop takes it up, so a burst of many thousands of pipelined requests costs no stack per request.
void DemoServer::processBuffer(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if (it->inLoop) {
        it->resume = true;
        return;
    }
    it->inLoop = true;
    do {
        it->resume = false;
        processRequest(socket);
        it = m_connections.find(socket);
    } while (it != m_connections.end() && it->resume);
    if (it != m_connections.end())
        it->inLoop = false;
}

// Reads and answers the first complete request of the buffer, if there is one.
void DemoServer::processRequest(QTcpSocket *socket)
{
    // While busy, an earlier answer is still due; later requests wait in the buffer, which keeps
    // answers in request order.
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->busy)
        return;
    QByteArray &buffer = it->buffer;

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeader)
            refuse(socket, DemoResponse::bytes(431, "text/plain", "Header too large"));
        return;
    }

    DemoRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // "GET /a?x=1 HTTP/1.1" gives three parts, then path "/a" and query "x=1". The version is not
    // examined.
    if (requestLine.size() != 3) {
        refuse(socket, DemoResponse::bytes(400, "text/plain", "Bad request line"));
        return;
    }
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    const qsizetype queryStart = request.target.indexOf('?');
    const QByteArray rawPath = queryStart < 0 ? request.target : request.target.left(queryStart);
    request.query = queryStart < 0 ? QByteArray() : request.target.mid(queryStart + 1);
    // Decoded only after the query is split off, so an encoded question mark (%3F) stays part of
    // the path.
    request.path = QUrl::fromPercentEncoding(rawPath);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    bool lengthOk = true;
    const QByteArray lengthText = request.header("Content-Length");
    // A missing length counts as no body. Text that is not a number ends in the same 413 as a
    // length beyond kMaxBody.
    const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
    if (!lengthOk || length < 0 || length > kMaxBody) {
        refuse(socket, DemoResponse::bytes(413, "text/plain", "Body too large"));
        return;
    }
    // With the header end at 100 and a length of 20, 124 bytes are needed. Until then nothing is
    // removed, and the header is parsed anew when more data arrives.
    if (buffer.size() < headerEnd + 4 + length)
        return; // wait for the rest of the body
    request.body = buffer.mid(headerEnd + 4, length);
    // What remains is the start of the next request. The reference must not be used beyond this
    // point, since handlers can change the hash it points into.
    buffer.remove(0, headerEnd + 4 + length);

    const bool keepAlive = request.header("Connection").compare("close", Qt::CaseInsensitive) != 0;
    // Control requests are neither recorded nor signalled, so they do not appear among the
    // requests a test inspects.
    std::optional<DemoResponse> response = control(request);
    if (!response) {
        m_requests.append(request);
        emit requestReceived(request);
        response = dispatch(request);
    }

    it = m_connections.find(socket); // a receiver of requestReceived may have closed it
    if (it == m_connections.end())
        return;
    it->busy = true;
    const DemoResponse answer = *response;
    // Sends the answer and frees the connection for its next request. It captures by value because
    // a delayed or held call runs after this function has returned, when the socket may be gone.
    auto finish = [this, socket, answer, keepAlive]() {
        if (!m_connections.contains(socket))
            return;
        if (answer.drop) {
            socket->abort();
            return;
        }
        send(socket, answer, keepAlive);
        auto again = m_connections.find(socket);
        if (again != m_connections.end()) {
            // A connection that asked to be closed takes no further request.
            again->busy = !keepAlive;
            if (!keepAlive)
                again->buffer.clear();
            // Inside the loop of processBuffer this only sets resume; from a timer or releaseHeld
            // it starts a fresh loop over requests that waited meanwhile.
            processBuffer(socket);
        }
    };
    // Held takes precedence over a delay. The QPointer matters because a new socket could reuse
    // the address of a deleted one, and the check in finish would then accept it.
    if (answer.held)
        m_held.append([socket = QPointer<QTcpSocket>(socket), finish]() {
            if (socket)
                finish();
        });
    else if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, socket, finish);
    else
        finish();
}

// A request that cannot be read ends its connection: the error answer is the last thing sent, and
// whatever else the peer writes on it is ignored.
void DemoServer::refuse(QTcpSocket *socket, const DemoResponse &response)
{
    auto it = m_connections.find(socket);
    it->busy = true;
    it->buffer.clear();
    send(socket, response, false);
}

void DemoServer::releaseHeld()
{
    // The list is swapped out first: sending an answer may start a waiting request that is itself
    // held, and that one belongs to the next release.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const auto &answer : held)
        answer();
}

std::optional<DemoResponse> DemoServer::control(const DemoRequest &request)
{
    if (!m_control || !request.path.startsWith(QStringLiteral("/__demo/")))
        return std::nullopt;
    if (request.path == QStringLiteral("/__demo/reset")) {
        clearScripts();
        clearRequests();
        return DemoResponse::json(200, "{}");
    }
    if (request.path == QStringLiteral("/__demo/script")) {
        if (!script(QJsonDocument::fromJson(request.body).object()))
            return DemoResponse::json(400, R"({"error":"path missing or status not 100 to 599"})");
        return DemoResponse::json(200, "{}");
    }
    if (request.path == QStringLiteral("/__demo/document")) {
        if (!putDocument(QJsonDocument::fromJson(request.body).object()))
            return DemoResponse::json(400, R"({"error":"path or pages missing"})");
        return DemoResponse::json(200, "{}");
    }
    if (request.path == QStringLiteral("/__demo/release")) {
        releaseHeld();
        return DemoResponse::json(200, "{}");
    }
    if (request.path == QStringLiteral("/__demo/connections")) {
        const QJsonObject open{{QStringLiteral("open"), openConnections() - 1}};
        return DemoResponse::json(200, QJsonDocument(open).toJson(QJsonDocument::Compact));
    }
    if (request.path == QStringLiteral("/__demo/requests")) {
        QJsonArray list;
        for (const DemoRequest &r : m_requests) {
            QJsonObject headers;
            for (const auto &h : r.headers)
                headers.insert(QString::fromLatin1(h.first), QString::fromLatin1(h.second));
            list.append(QJsonObject{{QStringLiteral("method"), QString::fromLatin1(r.method)},
                                    {QStringLiteral("path"), r.path},
                                    {QStringLiteral("headers"), headers},
                                    {QStringLiteral("body"), QString::fromUtf8(r.body)}});
        }
        return DemoResponse::json(200, QJsonDocument(list).toJson(QJsonDocument::Compact));
    }
    return DemoResponse::notFound();
}

DemoResponse DemoServer::dispatch(const DemoRequest &request)
{
    auto scripted = m_scripts.find(request.path);
    if (scripted != m_scripts.end() && !scripted->isEmpty()) {
        Script &next = scripted->first();
        const DemoResponse response = next.response;
        if (next.times > 0 && --next.times == 0)
            scripted->removeFirst();
        return response;
    }

    if (std::optional<DemoResponse> stored = storedDocument(request))
        return *stored;

    // An exact path decides alone (a wrong method there is 405); otherwise the longest prefix.
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        if (route.prefix || route.path != request.path)
            continue;
        pathKnown = true;
        if (route.method.isEmpty() || route.method == request.method)
            return route.handler(request);
    }
    if (pathKnown)
        return DemoResponse::bytes(405, "text/plain", "Method Not Allowed");
    const Route *best = nullptr;
    for (const Route &route : m_routes) {
        if (!route.prefix || !request.path.startsWith(route.path))
            continue;
        pathKnown = true;
        if (!route.method.isEmpty() && route.method != request.method)
            continue;
        if (!best || route.path.size() > best->path.size())
            best = &route;
    }
    if (best)
        return best->handler(request);
    if (pathKnown)
        return DemoResponse::bytes(405, "text/plain", "Method Not Allowed");
    return DemoResponse::notFound();
}

void DemoServer::send(QTcpSocket *socket, const DemoResponse &response, bool keepAlive)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (response.cutAt >= 0) {
        // A body cut off on the way: the client sees the announced length never arrive.
        socket->write(head + response.body.left(response.cutAt));
        socket->disconnectFromHost();
        return;
    }
    socket->write(head + response.body);
    // disconnectFromHost lets the data written above go out before closing, where abort would
    // discard it.
    if (!keepAlive)
        socket->disconnectFromHost();
}

void DemoServer::putDocument(const QString &path, const DemoStoredDocument &document)
{
    StoredVersion version;
    version.document = document;
    version.etag = '"' + QCryptographicHash::hash(document.body, QCryptographicHash::Sha256).toHex().left(16) + '"';
    // A new version is always later by the second, the resolution of an HTTP date.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto previous = m_documents.constFind(path);
    version.modifiedAt = previous == m_documents.cend() ? now : std::max(now, previous->modifiedAt + 1);
    version.lastModified = QLocale::c()
                               .toString(QDateTime::fromSecsSinceEpoch(version.modifiedAt, Qt::UTC),
                                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                               .toLatin1();
    m_documents.insert(path, version);
}

bool DemoServer::putDocument(const QJsonObject &description)
{
    const QString path = description.value(QStringLiteral("path")).toString();
    const int pages = description.value(QStringLiteral("pages")).toInt();
    const int scanned = description.value(QStringLiteral("scannedPages")).toInt();
    if (path.isEmpty() || (pages <= 0 && scanned <= 0) || pages > DemoContracts::kMaxSamplePages
        || scanned > DemoContracts::kMaxScannedPages)
        return false;
    DemoStoredDocument document;
    document.body = scanned > 0 ? DemoContracts::scannedDocument(scanned) : DemoContracts::longDocument(pages);
    document.cacheControl = description.value(QStringLiteral("cacheControl")).toString().toLatin1();
    document.expires = description.value(QStringLiteral("expires")).toString().toLatin1();
    document.etag = description.value(QStringLiteral("etag")).toBool();
    document.lastModified = description.value(QStringLiteral("lastModified")).toBool();
    putDocument(path, document);
    return true;
}

std::optional<DemoResponse> DemoServer::storedDocument(const DemoRequest &request) const
{
    const auto stored = m_documents.constFind(request.path);
    if (stored == m_documents.cend() || request.method != "GET")
        return std::nullopt;
    const StoredVersion &version = *stored;
    // If-None-Match decides when both are sent (RFC 9110, 13.2.2).
    const QByteArray noneMatch = request.header("If-None-Match");
    const QByteArray modifiedSince = request.header("If-Modified-Since");
    bool unchanged = false;
    if (!noneMatch.isEmpty()) {
        for (const QByteArray &tag : noneMatch.split(','))
            unchanged = unchanged || (version.document.etag && tag.trimmed() == version.etag);
    } else if (!modifiedSince.isEmpty() && version.document.lastModified) {
        const QDateTime since = QLocale::c().toDateTime(QString::fromLatin1(modifiedSince),
                                                        QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
        unchanged = since.isValid()
            && QDateTime(since.date(), since.time(), Qt::UTC).toSecsSinceEpoch() >= version.modifiedAt;
    }
    DemoResponse response = unchanged ? DemoResponse::bytes(304, "application/pdf", QByteArray())
                                      : DemoResponse::bytes(200, "application/pdf", version.document.body);
    if (!version.document.cacheControl.isEmpty())
        response.headers.append({"Cache-Control", version.document.cacheControl});
    if (!version.document.expires.isEmpty())
        response.headers.append({"Expires", version.document.expires});
    if (version.document.etag)
        response.headers.append({"ETag", version.etag});
    if (version.document.lastModified)
        response.headers.append({"Last-Modified", version.lastModified});
    return response;
}
