#include "portal_request.h"

#include <QDBusObjectPath>

#include <utility>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

PortalRequest::PortalRequest(const QDBusConnection &bus, const QString &token, ShareService::Done done)
    : m_bus(bus),
      m_done(std::move(done))
{
    // The request path: the caller's unique name without its ':' and with '_' for every '.'.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token);
}

void PortalRequest::listen(const QString &path)
{
    if (path == m_path)
        return;
    if (!m_path.isEmpty())
        m_bus.disconnect(portalService, m_path, requestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
    m_path = path;
    m_bus.connect(portalService, m_path, requestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::follow(const QDBusObjectPath &handle)
{
    listen(handle.path());
}

void PortalRequest::fail()
{
    finish(ShareService::Outcome::Failed);
}

void PortalRequest::onResponse(uint response, const QVariantMap &)
{
    finish(response == 0       ? ShareService::Outcome::Shared
               : response == 1 ? ShareService::Outcome::Cancelled
                               : ShareService::Outcome::Failed);
}

void PortalRequest::finish(ShareService::Outcome outcome)
{
    if (!m_done)
        return;
    m_bus.disconnect(portalService, m_path, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    std::exchange(m_done, nullptr)(outcome);
    deleteLater();
}
