#include "desktop_share_service.h"

#include "desktop_share_sheet.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
} // namespace

bool DesktopShareService::portalPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(portalService).value();
}

void DesktopShareService::shareThroughPortal(const QString &path, std::function<void(bool)> done)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.OpenURI"),
                                                       QStringLiteral("OpenFile"));
    // "ask" makes the portal show its chooser of applications for the file.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd))
         << QVariantMap{{QStringLiteral("ask"), true}};
    ::close(fd); // the descriptor object holds its own duplicate
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher *self) {
                         done(!self->isError());
                         self->deleteLater();
                     });
}

void DesktopShareService::shareFiles(const QStringList &paths, const QString &text, std::function<void(bool)> done)
{
    if (paths.isEmpty()) {
        done(false);
        return;
    }
    DesktopShareSheet::instance()->offer(paths.front(), text, std::move(done));
}

void DesktopShareService::openWithChooser(const QString &path, std::function<void(bool)> done)
{
    if (portalPresent()) {
        shareThroughPortal(path, std::move(done));
        return;
    }
    done(QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
}
