#include "connection_path.h"

#include "app_settings.h"

ConnectionPath::ConnectionPath()
{
    const QString base = AppSettings::baseApiRestSite() + QLatin1Char(':') + AppSettings::baseApiRestPort();
    loginUrl = base + QStringLiteral("/api/Auth/Login");
    adhesionContractsUrl = base + QStringLiteral("/api/ContratosAdh/GetContracts");
    optionsUrl = base + QStringLiteral("/api/Options/GetValue");
}
