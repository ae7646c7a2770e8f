#include "bench_support.h"

#include "app_fixture.h"
#include "app_settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>

#include <algorithm>

quint16 benchsupport::startServer(QProcess &server, const QTemporaryDir &dir, const QJsonArray &scripts)
{
    QFile script(dir.filePath(QStringLiteral("script.json")));
    if (!script.open(QIODevice::WriteOnly) || script.write(QJsonDocument(scripts).toJson()) < 0)
        return 0;
    script.close();
    const QString portFile = dir.filePath(QStringLiteral("port"));
    server.start(QStringLiteral(DEMO_SERVER_PROGRAM),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--port-file"), portFile,
                  QStringLiteral("--script"), script.fileName()});
    // The file exists before the server has written the port into it: read it afresh until it has.
    QByteArray port;
    const bool written = QTest::qWaitFor(
        [&] {
            QFile file(portFile);
            port = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
            return !port.isEmpty();
        },
        10000);
    return written ? quint16(port.toUInt()) : 0;
}

void benchsupport::useServer(const AppFixture &app, quint16 port)
{
    AppSettings::Values values;
    values.baseApiRestSite = QStringLiteral("http://127.0.0.1");
    values.baseApiRestPort = QString::number(port);
    values.baseURLDocuments = values.baseApiRestSite + QLatin1Char(':') + values.baseApiRestPort;
    values.preferenceFile = app.preferenceFile();
    AppSettings::set(values);
}

double benchsupport::median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t benchsupport::heapInUse()
{
    QTest::qWait(200); // whatever the last frames and deferred deletions still hold is let go
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double benchsupport::mib(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}
