// The real search screen against the demo server with a large answer. Prints, in one run:
//  - the time from the tap on the search button to the first row painted, against the time of
//    the same HTTP fetch plus decode alone (goal: at most 1.3);
//  - the heap the app holds for the rows once they are shown, against the answer body's size
//    (goal: at most 2.5), measured from a screenful of rows already shown: drawing a screenful
//    costs the same whatever the answer's size, and is printed apart.
// The demo server runs as a process of its own, as the app meets its server: in the app's process
// its work (writing the answer, its copies of the body) would be counted as the app's.
// Run (needs a display or QT_QPA_PLATFORM=offscreen): search_screen_bench [rows] [rounds]

#include "app_fixture.h"

#include "app_settings.h"
#include "connection_path.h"
#include "result_contract.h"
#include "demo_contracts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString searchPath = QStringLiteral("/api/ContratosAdh/GetContracts");
const QByteArray searchBody =
    R"({"typeContract":"1","userid":"4","customerid":"8","agencyid":"","formatid":"1","cedula":""})";

// The demo server in its own process, answering the first search with `first` and every later one
// with `body`; 0 when it did not start.
quint16 startServer(QProcess &server, const QTemporaryDir &dir, const QByteArray &first, const QByteArray &body)
{
    QFile script(dir.filePath(QStringLiteral("script.json")));
    const QJsonObject once{{QStringLiteral("path"), searchPath}, {QStringLiteral("body"), QString::fromUtf8(first)},
                           {QStringLiteral("times"), 1}};
    const QJsonObject always{{QStringLiteral("path"), searchPath}, {QStringLiteral("body"), QString::fromUtf8(body)}};
    if (!script.open(QIODevice::WriteOnly) || script.write(QJsonDocument(QJsonArray{once, always}).toJson()) < 0)
        return 0;
    script.close();
    const QString portFile = dir.filePath(QStringLiteral("port"));
    server.start(QStringLiteral(DEMO_SERVER_PROGRAM),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--port-file"), portFile,
                  QStringLiteral("--script"), script.fileName()});
    QFile port(portFile);
    if (!QTest::qWaitFor([&] { return port.open(QIODevice::ReadOnly) && port.size() > 0; }, 10000))
        return 0;
    return quint16(port.readAll().trimmed().toUInt());
}

// Points the app (already set up by the fixture) at the server process.
void useServer(const AppFixture &app, quint16 port)
{
    AppSettings::Values values;
    values.baseApiRestSite = QStringLiteral("http://127.0.0.1");
    values.baseApiRestPort = QString::number(port);
    values.baseURLDocuments = values.baseApiRestSite + QLatin1Char(':') + values.baseApiRestPort;
    values.preferenceFile = app.preferenceFile();
    AppSettings::set(values);
}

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Bytes in use on the heap: the arenas' chunks and the blocks glibc maps on their own (every
// allocation of 128 KiB or more, such as a row list's array or a body, lives there).
std::size_t heapInUse()
{
    QTest::qWait(200); // whatever the last frames and deferred deletions still hold is let go
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double mib(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// The same POST and decode the screen runs, without any screen.
double fetchAndDecodeMs(QNetworkAccessManager &network, int expectedRows)
{
    QNetworkRequest request{QUrl(ConnectionPath().adhesionContractsUrl)};
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network.post(request, searchBody);
    if (!runUntil(reply, &QNetworkReply::finished, [] { return true; }, 60000))
        std::fprintf(stderr, "fetch: no answer within 60 s\n");
    const ResultContract decoded = ResultContract::decodeAnswer(reply->readAll());
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    reply->deleteLater();
    if (decoded.rows.size() != expectedRows)
        std::fprintf(stderr, "fetch: %lld rows instead of %d\n", static_cast<long long>(decoded.rows.size()), expectedRows);
    return spent;
}

// Taps the search button and waits for a frame that shows the first of the answer's `rows`.
double tapToFirstRowMs(AppFixture &app, int rows)
{
    QQuickWindow *window = app.window();
    QObject *list = app.ui().find(QStringLiteral("resultList"));
    // A frame is polished, synchronized, rendered and swapped in one go: what the items show when
    // it is swapped is what it painted.
    const auto rowPainted = [&] {
        QQuickItem *row = app.ui().item(QStringLiteral("contractRow_0"));
        return list->property("count").toInt() == rows && row && row->isVisible();
    };
    QElapsedTimer clock;
    clock.start();
    app.ui().click(QStringLiteral("searchButton"));
    const bool shown = runUntil(window, &QQuickWindow::frameSwapped, rowPainted, 120000);
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    if (!shown)
        std::fprintf(stderr, "screen: no row painted within 120 s\n");
    app.ui().waitGone(QStringLiteral("progressDialog"), 60000);
    return spent;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    constexpr int screenful = 50; // more rows than any window shows at once

    AppFixture app;
    app.presetPreferences({{"LOGGED", true}, {"USERNAME", "demo"}, {"USERID", 4}});
    const QByteArray body = DemoContracts::manyRowsAnswer(rows);
    QTemporaryDir dir;
    QProcess server;
    const quint16 port = startServer(server, dir, DemoContracts::manyRowsAnswer(screenful), body);
    if (!port) {
        std::fprintf(stderr, "the demo server did not start: %s\n", DEMO_SERVER_PROGRAM);
        return 1;
    }
    useServer(app, port);
    if (!app.start() || !app.waitForScreen(QStringLiteral("homePage"))
        || !app.ui().waitFor(QStringLiteral("searchButton"))) {
        std::fprintf(stderr, "the app did not reach the search screen\n");
        return 1;
    }
    QTest::qWait(500); // the option lists of the screen's start-up

    // Memory. A screenful of rows first: what drawing rows costs (delegates, the software
    // rasterizer's images) does not grow with the answer and is paid by any search. Then the large
    // answer: the growth from there is what its rows hold.
    const std::size_t empty = heapInUse();
    tapToFirstRowMs(app, screenful);
    const std::size_t shownScreenful = heapInUse();
    tapToFirstRowMs(app, rows);
    const std::size_t shownAll = heapInUse();

    // Time: rounds of the bare fetch and of the screen taken in turn, so that a change in the
    // machine's load weighs on both alike.
    QNetworkAccessManager network;
    fetchAndDecodeMs(network, rows); // warm-up: connection, caches
    std::vector<double> baseline;
    std::vector<double> screen;
    for (int i = 0; i < rounds; ++i) {
        baseline.push_back(fetchAndDecodeMs(network, rows));
        screen.push_back(tapToFirstRowMs(app, rows));
    }

    const double fetch = median(baseline);
    const double shown = median(screen);
    const double drawing = double(shownScreenful) - double(empty);
    const double growth = double(shownAll) - double(shownScreenful);
    std::printf("rows                      : %d\n", rows);
    std::printf("answer body               : %.2f MiB\n", mib(double(body.size())));
    std::printf("fetch + decode alone      : %.1f ms (median of %d)\n", fetch, rounds);
    std::printf("tap to first row painted  : %.1f ms (median of %d)\n", shown, rounds);
    std::printf("ratio screen/fetch        : %.2f (goal <= 1.3)\n", shown / fetch);
    std::printf("heap for a screenful shown: %.2f MiB (from an empty list; the same for any answer)\n", mib(drawing));
    std::printf("heap growth for the rows  : %.2f MiB (from a screenful shown)\n", mib(growth));
    std::printf("ratio growth/body         : %.2f (goal <= 2.5)\n", growth / double(body.size()));
    server.kill();
    server.waitForFinished();
    return 0;
}
