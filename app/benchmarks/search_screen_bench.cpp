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
#include "bench_support.h"

#include "connection_path.h"
#include "result_contract.h"
#include "demo_contracts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <vector>

using namespace benchsupport;

namespace {

const QString searchPath = QStringLiteral("/api/ContratosAdh/GetContracts");
const QByteArray searchBody =
    R"({"typeContract":"1","userid":"4","customerid":"8","agencyid":"","formatid":"1","cedula":""})";

// The same POST and decode the screen runs, without any screen.
double fetchAndDecodeMs(QNetworkAccessManager &network, int expectedRows)
{
    QNetworkRequest request{QUrl(ConnectionPath().adhesionContractsUrl)};
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network.post(request, searchBody);
    if (!runUntil(
            reply, &QNetworkReply::finished, [] { return true; }, 60000))
        std::fprintf(stderr, "fetch: no answer within 60 s\n");
    const ResultContract decoded = ResultContract::decodeAnswer(reply->readAll());
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    reply->deleteLater();
    if (decoded.rows.size() != expectedRows)
        std::fprintf(stderr, "fetch: %lld rows instead of %d\n", static_cast<long long>(decoded.rows.size()),
                     expectedRows);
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
    // The first search is answered with a screenful of rows, every later one with the large answer.
    const QJsonObject once{{QStringLiteral("path"), searchPath},
                           {QStringLiteral("body"), QString::fromUtf8(DemoContracts::manyRowsAnswer(screenful))},
                           {QStringLiteral("times"), 1}};
    const QJsonObject always{{QStringLiteral("path"), searchPath}, {QStringLiteral("body"), QString::fromUtf8(body)}};
    const quint16 port = startServer(server, dir, QJsonArray{once, always});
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
