#include "app_start.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ContratosPlugin)

int main(int argc, char *argv[])
{
    // The usage text needs no display: it is printed before the toolkit starts.
    if (AppStart::printHelpIfAsked(argc, argv))
        return 0;
    AppStart::prepareProcess();
    QApplication app(argc, argv); // the statistics chart needs a QApplication
    AppStart::configure(QApplication::arguments());
    QQmlApplicationEngine engine;
    if (!AppStart::load(engine))
        return 1;
    return QApplication::exec();
}
