#include "demo_server.h"
#include "routes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Loads scripted answers from a JSON array of {"path", "status", "body", "contentType", "delayMs", "drop", "cutAt",
// "hold", "times"}.
static bool loadScripts(DemoServer &server, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return false;
    for (const QJsonValue &value : document.array()) {
        if (!server.script(value.toObject()))
            return false;
    }
    return true;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Demo REST server of the contract module (loopback only)"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: a free one)."),
                      QStringLiteral("port"), QStringLiteral("7000")});
    parser.addOption(
        {QStringLiteral("port-file"), QStringLiteral("Write the port in use to this file."), QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("script"), QStringLiteral("JSON file of scripted answers."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("control"), QStringLiteral("Enable the /__demo/ control endpoints.")});
    parser.process(app);

    DemoServer server;
    registerDemoRoutes(server);
    server.setControlEnabled(parser.isSet(QStringLiteral("control")));
    if (parser.isSet(QStringLiteral("script")) && !loadScripts(server, parser.value(QStringLiteral("script")))) {
        std::fprintf(stderr, "demo_server: cannot read the script file %s\n",
                     qPrintable(parser.value(QStringLiteral("script"))));
        return 2;
    }
    if (!server.listen(static_cast<quint16>(parser.value(QStringLiteral("port")).toUInt()))) {
        std::fprintf(stderr, "demo_server: cannot listen on 127.0.0.1:%s\n",
                     qPrintable(parser.value(QStringLiteral("port"))));
        return 1;
    }
    if (parser.isSet(QStringLiteral("port-file"))) {
        QFile portFile(parser.value(QStringLiteral("port-file")));
        if (portFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            portFile.write(QByteArray::number(server.port()) + '\n');
    }
    std::printf("demo_server: listening on http://127.0.0.1:%u\n", server.port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
