/*
 * Builds the server's endpoint addresses once, at construction, so a later settings change reaches
 * only ConnectionPath objects created afterwards.
 */
#include "clases/conection_path.h"

#include "clases/app_settings.h"

ConnectionPath::ConnectionPath()
{
    const QString base = AppSettings::baseApiRestSite() + QLatin1Char(':') + AppSettings::baseApiRestPort();
    loginUrl = base + QStringLiteral("/api/Auth/Login");
    adhesionContractsUrl = base + QStringLiteral("/api/ContratosAdh/GetContracts");
    optionsUrl = base + QStringLiteral("/api/Options/GetValue");
}
