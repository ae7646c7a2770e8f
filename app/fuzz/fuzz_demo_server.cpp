// The demo server's request handling over a real loopback connection: the input is written as
// the bytes of one connection, and the answers are read until the server has settled. Every
// answer must be a well-formed HTTP/1.1 answer, there can be no more answers than request heads,
// and the server must never stop in the middle of an answer (a hang is a finding).
// The control endpoints are on, so that inputs can script answers; each input starts from no
// scripts and an empty request record.

#include "fuzz_support.h"

#include "demo_server.h"
#include "routes.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

DemoServer *server = nullptr;

// How long the server may take to settle after the last byte of an input. Far above the few
// milliseconds any input needs; only a server that never finishes an answer gets near it.
constexpr qint64 kHangMs = 10000;
// Turns of the event loop without any progress after which the server counts as settled.
constexpr int kIdleTurns = 8;

int connectToServer()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    FUZZ_CHECK(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0);
    return fd;
}

struct Exchange
{
    QByteArray received;
    bool ended = false;   // the server closed the connection
    bool reset = false;   // ... by aborting it (a scripted "drop", or input it did not read)
    qsizetype parsed = 0; // how much of `received` is complete answers
    int answers = 0;      // ... and how many
};

// Reads the answers in `in` from `pos` on, each a status line, headers with its Content-Length
// and that many bytes of body, and moves `pos` past every complete one. True when all of `in` is
// complete answers.
bool readAnswers(const QByteArray &in, qsizetype &pos, int &answers)
{
    while (pos < in.size()) {
        const qsizetype headEnd = in.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return false;
        const QList<QByteArray> lines = in.mid(pos, headEnd - pos).split('\n');
        const QByteArray statusLine = lines.front().trimmed();
        FUZZ_CHECK(statusLine.startsWith("HTTP/1.1 ") && statusLine.size() > 12);
        bool statusOk = false;
        const int status = statusLine.mid(9, 3).toInt(&statusOk);
        FUZZ_CHECK(statusOk && status >= 100 && status <= 599);
        qsizetype length = -1;
        for (const QByteArray &line : lines.mid(1)) {
            if (line.toLower().startsWith("content-length:")) {
                bool ok = false;
                length = line.mid(15).trimmed().toLongLong(&ok);
                FUZZ_CHECK(ok && length >= 0);
            }
        }
        FUZZ_CHECK(length >= 0);
        if (headEnd + 4 + length > in.size())
            return false;
        pos = headEnd + 4 + length;
        ++answers;
    }
    return true;
}

// Writes the input into a new connection and turns the event loop until the server has settled:
// it closed the connection, or several turns passed without anything new while every answer
// received is complete. (A client that half-closes its end gets no answers from a Qt server, so
// the connection stays open until the end.)
Exchange exchange(const QByteArray &input)
{
    const int fd = connectToServer();
    Exchange result;
    qsizetype sent = 0;
    int idle = 0;
    QElapsedTimer clock;
    clock.start();
    while (!result.ended && idle < kIdleTurns) {
        bool progress = false;
        if (sent < input.size()) {
            const ssize_t n = ::send(fd, input.constData() + sent, size_t(input.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                progress = true;
            } else if (n < 0 && errno != EAGAIN) {
                sent = input.size(); // the server closed early: the rest stays unsent
            }
        }
        // The last idle turns wait a little, so that an answer held back a millisecond or two
        // (a scripted delay) still comes within the exchange.
        if (idle >= kIdleTurns - 2) {
            pollfd readable{fd, POLLIN, 0};
            ::poll(&readable, 1, 1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                result.received.append(buffer, n);
                progress = true;
                continue;
            }
            if (n == 0 || errno != EAGAIN) {
                result.ended = true;
                result.reset = n < 0;
            }
            break;
        }
        const bool complete = readAnswers(result.received, result.parsed, result.answers);
        const bool settled = sent == input.size() && complete;
        idle = progress || !settled ? 0 : idle + 1;
        if (clock.elapsed() > kHangMs) {
            std::fprintf(stderr, "the demo server did not settle within %lld ms\n", static_cast<long long>(kHangMs));
            FUZZ_CHECK(!"server settled");
        }
    }
    ::close(fd);
    // The server takes note of the close and releases the connection's socket.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    server = new DemoServer;
    registerDemoRoutes(*server);
    server->setControlEnabled(true);
    FUZZ_CHECK(server->listen(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    server->clearScripts();
    server->clearRequests();
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    const Exchange result = exchange(input);
    // An aborted connection may end in the middle of an answer; every other ends after a whole one.
    FUZZ_CHECK(result.parsed == result.received.size() || result.reset);
    // Each answer belongs to one request, and each request has a head that ends in a blank line.
    FUZZ_CHECK(result.answers <= input.count("\r\n\r\n"));
    return 0;
}
