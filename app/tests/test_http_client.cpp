// How the app's HTTP client ends requests that no one waits for any more, seen at the demo server:
// a request given up while it waits in Qt's queue for a free connection never goes out, and a
// request whose screen is discarded closes its connection.
#include "demo_server.h"

#include "http_client.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>

class HttpClientTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DemoServer> server;

    QString url(const QString &path) const
    {
        return server->site() + QLatin1Char(':') + QString::number(server->port()) + path;
    }

private slots:
    void init()
    {
        server = std::make_unique<DemoServer>();
        QVERIFY(server->listen(0));
        DemoResponse held = DemoResponse::json(200, "{}");
        held.held = true;
        server->script(QStringLiteral("/held"), held);
        server->script(QStringLiteral("/queued"), DemoResponse::json(200, "{}"));
        server->script(QStringLiteral("/next"), DemoResponse::json(200, R"({"next":true})"));
    }
    void cleanup()
    {
        server.reset();
        QTest::qWait(50); // the client sees the connections close before the next server starts
    }

    void queuedRequestGivenUpIsNeverSent()
    {
        // Requests the server holds take every connection Qt opens to one host (six); the next
        // one waits in Qt's queue.
        constexpr int busy = 6;
        int heldAnswers = 0;
        for (int i = 0; i < busy; ++i)
            HttpClient::get(url(QStringLiteral("/held")), this, [&heldAnswers](const HttpAnswer &) { ++heldAnswers; });
        QTRY_COMPARE(server->requestsTo(QStringLiteral("/held")).size(), busy);
        bool queuedAnswered = false;
        QNetworkReply *queued = HttpClient::postJson(url(QStringLiteral("/queued")), "{}", this,
                                                     [&queuedAnswered](const HttpAnswer &) { queuedAnswered = true; });
        QTest::qWait(300);
        QCOMPARE(server->requestsTo(QStringLiteral("/queued")).size(), 0);

        // Given up while it waits, it stays unsent when the connections come free.
        HttpClient::abandon(queued);
        server->releaseHeld();
        QTRY_COMPARE(heldAnswers, busy);
        QTest::qWait(300);
        QCOMPARE(server->requestsTo(QStringLiteral("/queued")).size(), 0);
        QVERIFY(!queuedAnswered);

        std::optional<HttpAnswer> next;
        HttpClient::postJson(url(QStringLiteral("/next")), "{}", this, [&next](const HttpAnswer &answer) { next = answer; });
        QTRY_VERIFY(next.has_value());
        QCOMPARE(next->body, QByteArray(R"({"next":true})"));
    }

    void requestsOfADiscardedScreenEnd()
    {
        // Every connection to the host is taken by requests of a screen that goes away; the
        // server never answers them.
        auto screen = std::make_unique<QObject>();
        bool answered = false;
        for (int i = 0; i < 8; ++i)
            HttpClient::get(url(QStringLiteral("/held")), screen.get(), [&answered](const HttpAnswer &) { answered = true; });
        QTRY_COMPARE(server->requestsTo(QStringLiteral("/held")).size(), 6);
        QCOMPARE(server->openConnections(), 6);
        screen.reset();
        QTRY_COMPARE(server->openConnections(), 0);
        QTest::qWait(300);
        QCOMPARE(server->requestsTo(QStringLiteral("/held")).size(), 6); // the two queued ones never left
        QVERIFY(!answered);

        // The next screen's request is served at once.
        std::optional<HttpAnswer> next;
        HttpClient::postJson(url(QStringLiteral("/next")), "{}", this, [&next](const HttpAnswer &answer) { next = answer; });
        QTRY_VERIFY(next.has_value());
        QVERIFY(next->complete());
    }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "test_http_client.moc"
