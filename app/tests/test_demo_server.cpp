// The demo server as a client sees it: routes, 404, scripted answers, the request record.
#include "demo_server.h"
#include "routes.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

namespace {

// The defaults stand for a request that got no HTTP answer, so a test comparing a real status with
// a failed exchange sees 0 and fails.
struct Reply
{
    bool answered = false;
    int status = 0;
    QByteArray body;
};

// Turns an asynchronous request into a blocking call. QSignalSpy::wait runs a local event loop, so
// sockets and timers of this thread keep working while the test waits, for 10 seconds at most. A
// timeout and a dropped connection both give answered == false.
Reply send(QNetworkAccessManager &manager, const QByteArray &method, const QString &url, const QByteArray &body = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000))
        return {};
    Reply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The attribute is invalid when the connection ended before any status line came. That tells a
    // dropped answer from an HTTP error such as 503, which counts as answered and keeps its body.
    result.answered = status.isValid();
    result.status = status.toInt();
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

} // namespace

class DemoServerTest : public QObject
{
    Q_OBJECT

    DemoServer *server = nullptr;
    QNetworkAccessManager *manager = nullptr;

    // The port is read at each call, because it is known only once the server listens.
    QString url(const QString &path) const
    {
        return server->site() + QLatin1Char(':') + QString::number(server->port()) + path;
    }

private slots:
    void init()
    {
        server = new DemoServer;
        // Routes are in place before the server listens, so no request can meet a half-filled
        // table. Port 0 asks for any free port, which lets several runs share a machine.
        registerDemoRoutes(*server);
        QVERIFY(server->listen(0));
        manager = new QNetworkAccessManager;
    }
    void cleanup()
    {
        // The client goes first, so its connections end while the server still exists.
        delete manager;
        delete server;
    }

    void loginWithSampleUsers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contains");
        QTest::newRow("demo") << QByteArray(R"({"username":"demo","password":"demo"})") << 200
                              << QByteArray(R"("result":1)");
        QTest::newRow("utf-8 user") << QByteArray("{\"username\":\"jos\xc3\xa9\",\"password\":\"pi\xc3\xb1"
                                                  "a\"}")
                                    << 200 << QByteArray(R"("Usersystemid":42)");
        QTest::newRow("wrong password") << QByteArray(R"({"username":"demo","password":"x"})") << 200
                                        << QByteArray(R"("result":0)");
        QTest::newRow("malformed") << QByteArray("{") << 400 << QByteArray("Solicitud");
    }
    void loginWithSampleUsers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, contains);
        const Reply reply = send(*manager, "POST", url(QStringLiteral("/api/Auth/Login")), body);
        QVERIFY(reply.answered);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.body.contains(contains), reply.body.constData());
    }

    void unknownPathAndWrongMethod()
    {
        // A path without a route gives 404, while a path known under another method gives 405.
        QCOMPARE(send(*manager, "GET", url(QStringLiteral("/nothing/here"))).status, 404);
        QCOMPARE(send(*manager, "GET", url(QStringLiteral("/api/Auth/Login"))).status, 405);
    }

    void scriptedAnswersComeFirstThenTheRoute()
    {
        DemoResponse once = DemoResponse::json(503, "busy");
        // The last argument is how many times the scripted answer is used. With 1, the first login
        // gets the 503 and the second, with the same body, falls through to the registered route
        // and gets 200.
        server->script(QStringLiteral("/api/Auth/Login"), once, 1);
        const QByteArray body = R"({"username":"demo","password":"demo"})";
        const Reply first = send(*manager, "POST", url(QStringLiteral("/api/Auth/Login")), body);
        QCOMPARE(first.status, 503);
        QCOMPARE(first.body, QByteArray("busy"));
        QCOMPARE(send(*manager, "POST", url(QStringLiteral("/api/Auth/Login")), body).status, 200);
    }

    void delayedAndDroppedAnswers()
    {
        DemoResponse slow = DemoResponse::json(200, "late");
        slow.delayMs = 300;
        // No route is registered for this path: a scripted answer is enough for it to be served.
        server->script(QStringLiteral("/slow"), slow);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(send(*manager, "GET", url(QStringLiteral("/slow"))).body, QByteArray("late"));
        // The bound is 50 ms below the scripted 300 ms, since coarse timers may fire slightly
        // early.
        QVERIFY(timer.elapsed() >= 250);

        DemoResponse dropped;
        dropped.drop = true;
        server->script(QStringLiteral("/drop"), dropped);
        const Reply reply = send(*manager, "GET", url(QStringLiteral("/drop")));
        // Dropping means that no status line is sent at all, so there is no status to compare.
        QVERIFY(!reply.answered);
    }

    void heldAnswerWaitsForRelease()
    {
        DemoResponse held = DemoResponse::json(200, "held");
        held.held = true;
        server->script(QStringLiteral("/held"), held, 1);
        // Sent directly, not through send(), which would block until an answer that comes only
        // after releaseHeld() below.
        QNetworkReply *reply = manager->get(QNetworkRequest(QUrl(url(QStringLiteral("/held")))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A request is recorded when it arrives, not when it is answered. Waiting for the record
        // makes sure the server already holds this answer before the next steps rely on it.
        QTRY_COMPARE(server->requestsTo(QStringLiteral("/held")).size(), 1);
        // Another request on another connection is answered while the first one waits.
        QCOMPARE(send(*manager, "GET", url(QStringLiteral("/nothing/here"))).status, 404);
        QVERIFY(finished.isEmpty());
        server->releaseHeld();
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->readAll(), QByteArray("held"));
        reply->deleteLater();
    }

    void recordsRequestsWithHeadersAndBody()
    {
        const QByteArray body = "{\"username\":\"a\xc3\xb1\",\"password\":\"\"}";
        // The login's outcome does not matter here; only what the server recorded is checked.
        send(*manager, "POST", url(QStringLiteral("/api/Auth/Login")), body);
        send(*manager, "GET", url(QStringLiteral("/docs/2021%5C05%5CC1.pdf")));
        QCOMPARE(server->requests().size(), 2);
        const DemoRequest &login = server->requests().at(0);
        QCOMPARE(login.method, QByteArray("POST"));
        QCOMPARE(login.body, body);
        // send() sets the header as "Content-Type", so the lookup must not depend on the case of
        // the name.
        QCOMPARE(login.header("content-type"), QByteArray("application/json;charset=UTF-8"));
        // The record holds the decoded path: each %5C sent above is a backslash here, and one
        // backslash is written as two in the C++ literal.
        QCOMPARE(server->requests().at(1).path, QStringLiteral("/docs/2021\\05\\C1.pdf"));
    }

    void prefixRoutesServeBytes()
    {
        // The explicit length is needed because the data contains a zero byte, where a plain C
        // string would end. The text has 9 + 3 + 7 = 19 bytes, and the 20th is the literal's own
        // terminating zero.
        const QByteArray pdf("%PDF-1.4\n\x00\x01\x02 binary", 20);
        // The handler gets every path below the prefix, deeper levels included, and may still
        // answer 404 itself. It captures the bytes by value, so it does not depend on this
        // function's local variable.
        server->addPrefixRoute("GET", QStringLiteral("/files/"), [pdf](const DemoRequest &request) {
            return request.path.endsWith(QStringLiteral(".pdf")) ? DemoResponse::bytes(200, "application/pdf", pdf)
                                                                 : DemoResponse::notFound();
        });
        QCOMPARE(send(*manager, "GET", url(QStringLiteral("/files/a/b.pdf"))).body, pdf);
        QCOMPARE(send(*manager, "GET", url(QStringLiteral("/files/a/b.txt"))).status, 404);
    }

    void controlEndpointScriptsFromAnotherProcess()
    {
        server->setControlEnabled(true);
        const Reply scripted = send(*manager, "POST", url(QStringLiteral("/__demo/script")),
                                    R"({"path":"/api/Auth/Login","status":500,"body":"{}","times":1})");
        QCOMPARE(scripted.status, 200);
        // A status no answer can carry is refused, and scripts nothing.
        for (const QByteArray status : {"832", "99", "0"}) {
            // 832 has three digits but lies beyond the status classes, while 99 and 0 are too
            // short; each must be refused.
            const Reply refused = send(*manager, "POST", url(QStringLiteral("/__demo/script")),
                                       R"({"path":"/api/Auth/Login","status":)" + status + "}");
            QCOMPARE(refused.status, 400);
        }
        // This 500 comes from the script accepted first, so the refused ones neither replaced it
        // nor used up its single turn.
        QCOMPARE(send(*manager, "POST", url(QStringLiteral("/api/Auth/Login")), "{}").status, 500);
        const Reply record = send(*manager, "GET", url(QStringLiteral("/__demo/requests")));
        QVERIFY(record.body.contains("/api/Auth/Login"));
        // Four control requests were made before this one, yet none is in the record, so a test
        // can count the app's requests without subtracting its own.
        QVERIFY(!record.body.contains("__demo"));
        QCOMPARE(send(*manager, "POST", url(QStringLiteral("/__demo/reset"))).status, 200);
        QVERIFY(server->requests().isEmpty());
    }

    void controlEndpointReportsConnectionsAndHoldsAnswers()
    {
        server->setControlEnabled(true);
        const auto openReported = [&] {
            const Reply report = send(*manager, "GET", url(QStringLiteral("/__demo/connections")));
            return report.status == 200 ? report.body : QByteArray();
        };
        QCOMPARE(openReported(), QByteArray(R"({"open":0})")); // the asking connection is not counted
        QCOMPARE(send(*manager, "POST", url(QStringLiteral("/__demo/script")),
                      R"({"path":"/held","status":200,"body":"late","hold":true,"times":1})")
                     .status,
                 200);

        // Two clients: one waits on a held answer, the other stays idle.
        QTcpSocket waiting;
        QTcpSocket idle;
        for (QTcpSocket *socket : {&waiting, &idle}) {
            socket->connectToHost(QHostAddress::LocalHost, server->port());
            QVERIFY(socket->waitForConnected(5000));
        }
        waiting.write("GET /held HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE(server->requestsTo(QStringLiteral("/held")).size(), 1);
        QTRY_COMPARE(server->openConnections(), 3); // both clients and the control client
        QCOMPARE(openReported(), QByteArray(R"({"open":2})"));
        idle.abort();
        QTRY_COMPARE(server->openConnections(), 2);
        QCOMPARE(openReported(), QByteArray(R"({"open":1})"));

        QVERIFY(!waiting.waitForReadyRead(200));
        QCOMPARE(send(*manager, "POST", url(QStringLiteral("/__demo/release"))).status, 200);
        QByteArray received;
        QTRY_VERIFY((received += waiting.readAll()).endsWith("late"));
        QVERIFY(received.startsWith("HTTP/1.1 200"));
    }

    void oversizedBodyIsRefused()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        // Only the headers are sent. The server has to refuse on the announced length, which also
        // does not fit in 32 bits, without waiting for a body.
        socket.write("POST /api/Auth/Login HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999999\r\n\r\n");
        // Either event ends the wait. Bytes received before a disconnect can still be read
        // afterwards.
        QTRY_VERIFY(socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState);
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 413"));
    }

    void keepAliveServesSeveralRequestsOnOneConnection()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        // Both requests leave in one write, so the second may already be in the server's buffer
        // while the first is being answered.
        socket.write("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray received;
        QTRY_VERIFY((received += socket.readAll()).count("HTTP/1.1 404") == 2);
        QCOMPARE(server->requests().size(), 2);
    }

    // Many small requests in one write: each is answered, in order, and the server stays up. Bound
    // only against a hang.
    void pipelinedBurstIsAnsweredInFull()
    {
        constexpr int kRequests = 50000;
        QByteArray burst;
        // Every request has its own number in the path, so the first and last records, /r/0 and
        // /r/49999, show that the order was kept.
        for (int i = 0; i < kRequests; ++i)
            burst += "GET /r/" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(burst);

        const QByteArray answer = "HTTP/1.1 404 Not Found\r\n";
        QByteArray received;
        // A closed connection also ends the wait, so a server that gives up fails at the counts
        // below and not after the full two minutes.
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).count(answer) == kRequests
                                     || socket.state() != QAbstractSocket::ConnectedState,
                                 120000);
        QCOMPARE(received.count(answer), kRequests);
        QCOMPARE(server->requests().size(), kRequests);
        QCOMPARE(server->requests().constFirst().path, QStringLiteral("/r/0"));
        QCOMPARE(server->requests().constLast().path, QStringLiteral("/r/%1").arg(kRequests - 1));
        // A new request on another connection shows that the server still serves after the burst.
        QCOMPARE(send(*manager, "GET", url(QStringLiteral("/after"))).status, 404);
    }

    // An answer sent later (held) resumes the pipelined requests behind it on the same connection.
    void pipelinedRequestsWaitBehindAHeldAnswer()
    {
        DemoResponse held = DemoResponse::json(200, "first");
        held.held = true;
        server->script(QStringLiteral("/held"), held, 1);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /held HTTP/1.1\r\nHost: x\r\n\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n"
                     "GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
        // Only the held request is in the record: the two behind it are not taken up until its
        // answer has gone out.
        QTRY_COMPARE(server->requests().size(), 1);
        server->releaseHeld();
        QByteArray received;
        QTRY_VERIFY((received += socket.readAll()).count("HTTP/1.1 ") == 3);
        QVERIFY(received.startsWith("HTTP/1.1 200"));
        // Answers must leave in request order, so the held body comes before the first 404.
        QVERIFY(received.indexOf("first") < received.indexOf("HTTP/1.1 404"));
        QCOMPARE(server->requests().size(), 3);
    }

    // After an answer that closes the connection, nothing more is read from it.
    void nothingIsAnsweredAfterAClosingAnswer_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("Connection: close")
            << QByteArray("GET /a HTTP/1.1\r\nConnection: close\r\n\r\n") << QByteArray("HTTP/1.1 404");
        QTest::newRow("bad request line") << QByteArray("NONSENSE\r\n\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("bad length") << QByteArray("POST /a HTTP/1.1\r\nContent-Length: x\r\n\r\n")
                                    << QByteArray("HTTP/1.1 413");
    }
    void nothingIsAnsweredAfterAClosingAnswer()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, status);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(first + "GET /b HTTP/1.1\r\n\r\n");
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState),
                                 10000);
        received += socket.readAll();
        QVERIFY2(received.startsWith(status), received.constData());
        QVERIFY2(received.count("HTTP/1.1 ") == 1, received.constData());
        QVERIFY(server->requestsTo(QStringLiteral("/b")).isEmpty());
    }
};

QTEST_MAIN(DemoServerTest)
#include "test_demo_server.moc"
