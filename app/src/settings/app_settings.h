#pragma once

#include <QString>
#include <QStringList>

// The three address settings of the app. Fixed for the life of the run once configured:
// build-time defaults, then environment variables, then command-line options (the last wins).
class AppSettings
{
public:
    struct Values
    {
        QString baseApiRestSite;
        QString baseApiRestPort;
        QString baseURLDocuments;
        QString preferenceFile; // empty: the platform's default location
    };

    // Reads the environment and the given command-line arguments (argv[0] included) and
    // makes the result the current values. Unknown arguments are left to the toolkit.
    static void configure(const QStringList &arguments);

    // Replaces the current values (tests and embedding).
    static void set(const Values &values);

    static Values parse(const QStringList &arguments, const Values &environmentAndDefaults);
    static Values fromEnvironment();
    static Values buildDefaults();

    // True when the arguments (argv[0] included) ask for the usage text ("--help" or "-h").
    static bool helpRequested(const QStringList &arguments);
    // The usage text: every option with its environment variable and build-time default.
    static QString helpText(const QString &programName);

    static QString baseApiRestSite();
    static QString baseApiRestPort();
    static QString baseURLDocuments();
    static QString preferenceFile();
};
