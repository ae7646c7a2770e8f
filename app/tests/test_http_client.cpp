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

    // A request to a server of its own, answered: what was asked of Qt before it has been handled.
    bool answeredElsewhere()
    {
        DemoServer elsewhere;
        if (!elsewhere.listen(0))
            return false;
        std::optional<HttpAnswer> answer;
        HttpClient::get(elsewhere.site() + QLatin1Char(':') + QString::number(elsewhere.port())
                            + QStringLiteral("/probe"),
                        this, [&answer](const HttpAnswer &got) { answer = got; });
        return QTest::qWaitFor([&answer] { return answer.has_value(); }, 10000) && answer->answered;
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
        // Qt's HTTP thread takes requests in the order they are made: once a later request to
        // another server is answered, the queued one has been dealt with (and kept waiting).
        QVERIFY(answeredElsewhere());
        QCOMPARE(server->requestsTo(QStringLiteral("/queued")).size(), 0);

        // Given up while it waits, it stays unsent when the connections come free: the next
        // request to the host, which would queue behind it, is answered and the server has seen
        // nothing of it.
        HttpClient::abandon(queued);
        server->releaseHeld();
        QTRY_COMPARE(heldAnswers, busy);
        std::optional<HttpAnswer> next;
        HttpClient::postJson(url(QStringLiteral("/next")), "{}", this,
                             [&next](const HttpAnswer &answer) { next = answer; });
        QTRY_VERIFY(next.has_value());
        QCOMPARE(next->body, QByteArray(R"({"next":true})"));
        QCOMPARE(server->requestsTo(QStringLiteral("/queued")).size(), 0);
        QVERIFY(!queuedAnswered);
    }

    void requestsOfADiscardedScreenEnd()
    {
        // Every connection to the host is taken by requests of a screen that goes away; the
        // server never answers them.
        auto screen = std::make_unique<QObject>();
        bool answered = false;
        for (int i = 0; i < 8; ++i)
            HttpClient::get(url(QStringLiteral("/held")), screen.get(),
                            [&answered](const HttpAnswer &) { answered = true; });
        QTRY_COMPARE(server->requestsTo(QStringLiteral("/held")).size(), 6);
        QCOMPARE(server->openConnections(), 6);
        screen.reset();
        QTRY_COMPARE(server->openConnections(), 0);

        // The next screen's request is served at once; the two queued ones, which it would have
        // queued behind, never left.
        std::optional<HttpAnswer> next;
        HttpClient::postJson(url(QStringLiteral("/next")), "{}", this,
                             [&next](const HttpAnswer &answer) { next = answer; });
        QTRY_VERIFY(next.has_value());
        QVERIFY(next->complete());
        QCOMPARE(server->requestsTo(QStringLiteral("/held")).size(), 6);
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "test_http_client.moc"
