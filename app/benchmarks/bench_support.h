#pragma once
// What the benchmarks that drive the real app share: the demo server as a process of its own, the
// app pointed at it, waiting on signals, medians and the heap in use.

#include <QByteArray>
#include <QEventLoop>
#include <QJsonArray>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <vector>

class AppFixture;
class QProcess;
class QTemporaryDir;

namespace benchsupport {

// Starts the demo server program in its own process with `scripts` (the server's script file
// format); returns its port, 0 when it did not start.
quint16 startServer(QProcess &server, const QTemporaryDir &dir, const QJsonArray &scripts);

// Points the app (already set up by the fixture) at the server process.
void useServer(const AppFixture &app, quint16 port);

// Runs the event loop until `sender` emits `signal` with `done()` true, or `timeoutMs` passes; true
// in the first case. Waiting this way lets the app run undisturbed, as polling with sleeps would not.
template<typename Sender, typename Signal, typename Done>
bool runUntil(Sender *sender, Signal signal, Done done, int timeoutMs)
{
    QEventLoop loop;
    bool reached = false;
    QObject::connect(sender, signal, &loop, [&] {
        if (done()) {
            reached = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return reached;
}

double median(std::vector<double> values);

// Bytes in use on the heap: the arenas' chunks and the blocks glibc maps on their own (every
// allocation of 128 KiB or more, such as a row list's array, a body or a picture, lives there).
std::size_t heapInUse();

double mib(double bytes);

} // namespace benchsupport
