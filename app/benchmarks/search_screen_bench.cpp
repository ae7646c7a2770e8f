// The real search screen against the demo server with a large answer. Prints, in one run:
//  - the time from the tap on the search button to the first row painted, against the time of
//    the same HTTP fetch plus decode alone (goal: at most 1.3);
//  - the heap the app holds for the rows once they are shown, against the answer body's size
//    (goal: at most 2.5).
// Run (needs a display or QT_QPA_PLATFORM=offscreen): search_screen_bench [rows] [rounds]

#include "app_fixture.h"

#include "connection_path.h"
#include "result_contract.h"
#include "demo_contracts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString searchPath = QStringLiteral("/api/ContratosAdh/GetContracts");
const QByteArray searchBody =
    R"({"typeContract":"1","userid":"4","customerid":"8","agencyid":"","formatid":"1","cedula":""})";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// The same POST and decode the screen runs, without any screen.
double fetchAndDecodeMs(QNetworkAccessManager &network, int expectedRows)
{
    QNetworkRequest request{QUrl(ConnectionPath().adhesionContractsUrl)};
    request.setRawHeader("Content-Type", "application/json;charset=UTF-8");
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network.post(request, searchBody);
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 60000))
        std::fprintf(stderr, "fetch: no answer within 60 s\n");
    const ResultContract decoded = ResultContract::decodeAnswer(reply->readAll());
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    reply->deleteLater();
    if (decoded.rows.size() != expectedRows)
        std::fprintf(stderr, "fetch: %lld rows instead of %d\n", static_cast<long long>(decoded.rows.size()), expectedRows);
    return spent;
}

// Taps the search button and waits for a frame that shows the first row.
double tapToFirstRowMs(AppFixture &app)
{
    QQuickWindow *window = app.window();
    QObject *list = app.ui().find(QStringLiteral("resultList"));
    bool painted = false;
    bool rowShown = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { painted = rowShown; });
    QElapsedTimer clock;
    clock.start();
    app.ui().click(QStringLiteral("searchButton"));
    const bool shown = QTest::qWaitFor(
        [&] {
            if (!rowShown && list->property("count").toInt() > 0) {
                QQuickItem *row = app.ui().item(QStringLiteral("contractRow_0"));
                rowShown = row && row->isVisible();
                if (rowShown)
                    window->update();
            }
            return painted;
        },
        120000);
    const double spent = double(clock.nsecsElapsed()) / 1e6;
    if (!shown)
        std::fprintf(stderr, "screen: no row painted within 120 s\n");
    QObject::disconnect(connection);
    app.ui().waitGone(QStringLiteral("progressDialog"), 60000);
    return spent;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    AppFixture app;
    app.presetPreferences({{"LOGGED", true}, {"USERNAME", "demo"}, {"USERID", 4}});
    const QByteArray body = DemoContracts::manyRowsAnswer(rows);
    app.server().script(searchPath, DemoResponse::json(200, body));
    if (!app.start() || !app.waitForScreen(QStringLiteral("homePage"))
        || !app.ui().waitFor(QStringLiteral("searchButton"))) {
        std::fprintf(stderr, "the app did not reach the search screen\n");
        return 1;
    }
    QTest::qWait(500); // the option lists of the screen's start-up

    QNetworkAccessManager network;
    fetchAndDecodeMs(network, rows); // warm-up: connection, caches
    std::vector<double> baseline;
    for (int i = 0; i < rounds; ++i)
        baseline.push_back(fetchAndDecodeMs(network, rows));

    // Memory: the heap the rows hold on screen, measured from an empty list.
    const std::size_t before = heapInUse();
    std::vector<double> screen{tapToFirstRowMs(app)};
    QTest::qWait(200);
    const std::size_t after = heapInUse();
    for (int i = 1; i < rounds; ++i)
        screen.push_back(tapToFirstRowMs(app));

    const double fetch = median(baseline);
    const double shown = median(screen);
    const double growth = double(after > before ? after - before : 0);
    std::printf("rows                      : %d\n", rows);
    std::printf("answer body               : %.2f MiB\n", double(body.size()) / (1024.0 * 1024.0));
    std::printf("fetch + decode alone      : %.1f ms (median of %d)\n", fetch, rounds);
    std::printf("tap to first row painted  : %.1f ms (median of %d)\n", shown, rounds);
    std::printf("ratio screen/fetch        : %.2f (goal <= 1.3)\n", shown / fetch);
    std::printf("heap growth for the rows  : %.2f MiB\n", growth / (1024.0 * 1024.0));
    std::printf("ratio growth/body         : %.2f (goal <= 2.5)\n", growth / double(body.size()));
    return 0;
}
