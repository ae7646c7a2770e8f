#include "clases/app_settings.h"

#include <QProcessEnvironment>

namespace {

AppSettings::Values &current()
{
    static AppSettings::Values values = AppSettings::fromEnvironment();
    return values;
}

struct OptionSpec
{
    const char *option;      // command-line option, "--name value" or "--name=value"
    const char *environment; // environment variable
    QString AppSettings::Values::*field;
};

const OptionSpec kOptions[] = {
    {"--baseApiRestSite", "LUMAR_BASE_API_REST_SITE", &AppSettings::Values::baseApiRestSite},
    {"--baseApiRestPort", "LUMAR_BASE_API_REST_PORT", &AppSettings::Values::baseApiRestPort},
    {"--baseURLDocuments", "LUMAR_BASE_URL_DOCUMENTS", &AppSettings::Values::baseURLDocuments},
    {"--preferences-file", "LUMAR_PREFERENCES_FILE", &AppSettings::Values::preferenceFile},
};

} // namespace

AppSettings::Values AppSettings::buildDefaults()
{
    Values values;
    values.baseApiRestSite = QStringLiteral(LUMAR_DEFAULT_API_SITE);
    values.baseApiRestPort = QStringLiteral(LUMAR_DEFAULT_API_PORT);
    values.baseURLDocuments = QStringLiteral(LUMAR_DEFAULT_DOCUMENTS_URL);
    return values;
}

AppSettings::Values AppSettings::fromEnvironment()
{
    Values values = buildDefaults();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const OptionSpec &entry : kOptions) {
        const QString name = QString::fromLatin1(entry.environment);
        if (env.contains(name))
            values.*entry.field = env.value(name);
    }
    return values;
}

AppSettings::Values AppSettings::parse(const QStringList &arguments, const Values &base)
{
    Values values = base;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        for (const OptionSpec &entry : kOptions) {
            const QString option = QString::fromLatin1(entry.option);
            if (arg == option && i + 1 < arguments.size()) {
                values.*entry.field = arguments.at(++i);
                break;
            }
            if (arg.startsWith(option + QLatin1Char('='))) {
                values.*entry.field = arg.mid(option.size() + 1);
                break;
            }
        }
    }
    return values;
}

void AppSettings::configure(const QStringList &arguments)
{
    set(parse(arguments, fromEnvironment()));
}

void AppSettings::set(const Values &values)
{
    current() = values;
}

QString AppSettings::baseApiRestSite()
{
    return current().baseApiRestSite;
}

QString AppSettings::baseApiRestPort()
{
    return current().baseApiRestPort;
}

QString AppSettings::baseURLDocuments()
{
    // By default the documents live on the REST server's host.
    const QString &documents = current().baseURLDocuments;
    return documents.isEmpty() ? current().baseApiRestSite : documents;
}

QString AppSettings::preferenceFile()
{
    return current().preferenceFile;
}
