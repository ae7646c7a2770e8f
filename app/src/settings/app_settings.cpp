#include "app_settings.h"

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
    const char *value;       // what the value is, for the usage text
    const char *environment; // environment variable
    const char *help;        // one line of the usage text (user texts are Spanish)
    QString AppSettings::Values::*field;
};

const OptionSpec kOptions[] = {
    {"--baseApiRestSite", "URL", "LUMAR_BASE_API_REST_SITE", "servidor REST: esquema y host, sin puerto ni / final",
     &AppSettings::Values::baseApiRestSite},
    {"--baseApiRestPort", "N", "LUMAR_BASE_API_REST_PORT", "puerto del servidor REST",
     &AppSettings::Values::baseApiRestPort},
    {"--baseURLDocuments", "URL", "LUMAR_BASE_URL_DOCUMENTS",
     "almacén de documentos (vacío: el mismo sitio que el servidor REST)", &AppSettings::Values::baseURLDocuments},
    {"--preferences-file", "RUTA", "LUMAR_PREFERENCES_FILE",
     "archivo de preferencias (vacío: la ubicación por defecto de la plataforma)",
     &AppSettings::Values::preferenceFile},
};

QString shownDefault(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("(vacío)") : value;
}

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

bool AppSettings::helpRequested(const QStringList &arguments)
{
    // Only before a "--" would an option be an option; the app takes no positional arguments,
    // so any "--help" or "-h" after argv[0] asks for the text.
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--help") || arguments.at(i) == QLatin1String("-h"))
            return true;
    }
    return false;
}

QString AppSettings::helpText(const QString &programName)
{
    const Values defaults = buildDefaults();
    QString text = QStringLiteral("Uso: %1 [opciones]\n\n"
                                  "Módulo de contratos: inicio de sesión, búsqueda de contratos de adhesión "
                                  "y terminación, visor y envío de documentos.\n\n"
                                  "Opciones (también en la forma --nombre=valor). La opción gana a la "
                                  "variable de entorno, y ésta al valor de compilación:\n")
                       .arg(programName);
    for (const OptionSpec &entry : kOptions) {
        const QString usage = QStringLiteral("%1 %2").arg(QLatin1String(entry.option), QLatin1String(entry.value));
        text += QStringLiteral("  %1  %2\n      entorno: %3; por defecto: %4\n")
                    .arg(usage.leftJustified(26), QString::fromUtf8(entry.help), QLatin1String(entry.environment),
                         shownDefault(defaults.*entry.field));
    }
    text += QStringLiteral("  %1  muestra este texto y termina\n\n"
                           "Las opciones de Qt (por ejemplo -platform NOMBRE) pasan al toolkit.\n")
                .arg(QStringLiteral("-h, --help").leftJustified(26));
    return text;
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
