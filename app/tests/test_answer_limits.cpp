// The largest bodies the app takes in, and what is too big or too deep for a fuzzer's inputs:
// answers at and just above the limits through the real HTTP client from the demo server, an
// announced length far above them, and answers nested a million levels deep for every decoder.
#include "demo_server.h"

#include "http_client.h"
#include "login_exchange.h"
#include "result_contract.h"
#include "result_options.h"
#include "document_download_cache.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

namespace {

enum class Kind { Login, Options, Contracts };

// A valid answer of the kind, padded with blanks after the object to exactly `size` bytes.
QByteArray answerOfSize(Kind kind, qsizetype size)
{
    QByteArray answer;
    switch (kind) {
    case Kind::Login:
        answer =
            R"({"result":1,"data":{"Usersystemid":1,"Name":"Demo","Username":"demo","Lastname":"U"},"message":"OK"})";
        break;
    case Kind::Options:
        answer = R"({"result":1,"data":[{"optionid":1,"description":"F"}],"message":"OK"})";
        break;
    case Kind::Contracts:
        answer =
            R"({"result":1,"data":[{"contractID":1,"applicant":"A","customerid":"8","vehicle":"V","path":"a/b.pdf"}]})";
        break;
    }
    return answer + QByteArray(size - answer.size(), ' ');
}

// Whether the body decodes completely, the way the exchange of that kind takes it.
bool decodes(Kind kind, const QByteArray &body)
{
    switch (kind) {
    case Kind::Login:
        return LoginExchange::classify(true, 200, body, nullptr) == LoginExchange::Outcome::Accepted;
    case Kind::Options:
        return ResultOptions::decodeAnswer(body).complete;
    case Kind::Contracts:
        return ResultContract::decodeAnswer(body).complete;
    }
    return false;
}

} // namespace

class AnswerLimitsTest : public QObject
{
    Q_OBJECT

    DemoServer *server = nullptr;

    QString url(const QString &path) const
    {
        return server->site() + QLatin1Char(':') + QString::number(server->port()) + path;
    }

    // Runs one request through the app's HTTP client and waits for its answer (bound only
    // against a hang).
    HttpAnswer fetch(bool document, const QString &address)
    {
        std::optional<HttpAnswer> result;
        const auto done = [&result](const HttpAnswer &answer) { result = answer; };
        if (document)
            HttpClient::get(address, this, done);
        else
            HttpClient::postJson(address, "{}", this, done);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000); }();
        return result.value_or(HttpAnswer{});
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true); // the viewer's cache goes to a test folder
    }
    void init()
    {
        server = new DemoServer;
        QVERIFY(server->listen(0));
    }
    void cleanup() { delete server; }

    void largestAnswerEachDecoderTakes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("taken");
        const qint64 limit = HttpClient::kMaxAnswerBytes;
        QTest::newRow("login at the limit") << int(Kind::Login) << limit << true;
        QTest::newRow("login one byte over") << int(Kind::Login) << limit + 1 << false;
        QTest::newRow("options at the limit") << int(Kind::Options) << limit << true;
        QTest::newRow("options one byte over") << int(Kind::Options) << limit + 1 << false;
        QTest::newRow("contracts at the limit") << int(Kind::Contracts) << limit << true;
        QTest::newRow("contracts one byte over") << int(Kind::Contracts) << limit + 1 << false;
    }
    void largestAnswerEachDecoderTakes()
    {
        QFETCH(int, kind);
        QFETCH(qint64, size);
        QFETCH(bool, taken);
        server->script(QStringLiteral("/answer"), DemoResponse::json(200, answerOfSize(Kind(kind), size)));
        const HttpAnswer answer = fetch(false, url(QStringLiteral("/answer")));
        QCOMPARE(answer.answered, taken);
        QCOMPARE(answer.tooLarge, !taken);
        if (taken) {
            QCOMPARE(answer.body.size(), size);
            QVERIFY(decodes(Kind(kind), answer.body));
        } else {
            // A refused answer is no answer: the login reports a connection failure.
            QVERIFY(answer.body.isEmpty());
            QCOMPARE(LoginExchange::classify(answer.answered, answer.status, answer.body, nullptr),
                     LoginExchange::Outcome::ConnectionFailure);
        }
    }

    void largestDocument_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("at the limit") << HttpClient::kMaxDocumentBytes << true;
        QTest::newRow("one byte over") << HttpClient::kMaxDocumentBytes + 1 << false;
    }
    void largestDocument()
    {
        QFETCH(qint64, size);
        QFETCH(bool, taken);
        server->script(QStringLiteral("/doc.pdf"),
                       DemoResponse::bytes(200, "application/pdf", QByteArray(qsizetype(size), 'p')));
        const HttpAnswer answer = fetch(true, url(QStringLiteral("/doc.pdf")));
        QCOMPARE(answer.answered, taken);
        QCOMPARE(answer.tooLarge, !taken);
        QCOMPARE(answer.body.size(), taken ? size : 0);
    }

    // A server that announces a body far above the limit and never sends it: the request ends at
    // once instead of waiting for it.
    void announcedLengthAboveTheLimitEndsTheRequest_data()
    {
        QTest::addColumn<bool>("document");
        QTest::newRow("answer") << false;
        QTest::newRow("document") << true;
    }
    void announcedLengthAboveTheLimitEndsTheRequest()
    {
        QFETCH(bool, document);
        QTcpServer liar;
        QVERIFY(liar.listen(QHostAddress::LocalHost));
        connect(&liar, &QTcpServer::newConnection, &liar, [&liar]() {
            QTcpSocket *socket = liar.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket]() {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: 10737418240\r\n\r\n{\"result\":");
            });
        });
        const QString address = QStringLiteral("http://127.0.0.1:%1/big").arg(liar.serverPort());
        const HttpAnswer answer = fetch(document, address);
        QVERIFY(!answer.answered);
        QVERIFY(answer.tooLarge);

        if (!document)
            return;
        // The viewer's own download of the document stops the same way: it gets no document.
        std::optional<QByteArray> received;
        DocumentDownloadCache::fetch(address, this, [&received](const QByteArray &bytes) { received = bytes; });
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 60000);
        QVERIFY(received->isEmpty());
    }

    // Nesting a million levels deep, in the place each decoder reads a value: decoded without
    // exhausting the stack, and refused as the wrong shape.
    void deeplyNestedAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("login user field")
            << int(Kind::Login) << QByteArray(R"({"result":1,"data":{"Title":)") << QByteArray("}}");
        QTest::newRow("option element") << int(Kind::Options) << QByteArray(R"({"result":1,"data":)")
                                        << QByteArray("}");
        QTest::newRow("contract row") << int(Kind::Contracts) << QByteArray(R"({"result":1,"data":)")
                                      << QByteArray("}");
        QTest::newRow("unclosed") << int(Kind::Contracts) << QByteArray() << QByteArray();
    }
    void deeplyNestedAnswers()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        constexpr qsizetype kDepth = 1000000;
        const bool closed = !before.isEmpty();
        const QByteArray body = before + QByteArray(kDepth, '[') + (closed ? QByteArray(kDepth, ']') : QByteArray())
            + after;
        QVERIFY(!decodes(Kind(kind), body));
    }
};

QTEST_MAIN(AnswerLimitsTest)
#include "test_answer_limits.moc"
