#pragma once

#include <QStringList>

class QQmlApplicationEngine;
class QUrl;

// What main does before the event loop, shared with the tests: Material style, icon font,
// settings from the environment and the command line, the preference file, and the app frame.
namespace AppStart {

// Prints the usage text to standard output when argv asks for it ("--help", "-h") and returns
// true; the caller then ends. Works before any QApplication exists, without a display.
bool printHelpIfAsked(int argc, char *argv[]);

// Call before the QApplication is created.
void prepareProcess();

// Reads the settings from the environment and `arguments` (argv, argv[0] included).
void configure(const QStringList &arguments);

// Loads the app frame into the engine; returns false when it could not be created.
bool load(QQmlApplicationEngine &engine);

// The address of the app frame's QML file inside the module's resources.
QUrl frameUrl();

} // namespace AppStart
