#include "desktop_share_service.h"

#include "desktop_share_sheet.h"
#include "portal_request.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <utility>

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

void DesktopShareService::shareThroughPortal(const QString &path, Done done)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        done(Outcome::Failed);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("lumar%1").arg(QRandomGenerator::global()->generate());
    auto *request = new PortalRequest(bus, token, std::move(done));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.OpenURI"),
                                                       QStringLiteral("OpenFile"));
    // "ask" makes the portal show its chooser of applications for the file; the user's choice
    // comes later, through the request object.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd))
         << QVariantMap{{QStringLiteral("ask"), true}, {QStringLiteral("handle_token"), token}};
    ::close(fd); // the descriptor object holds its own duplicate
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher *self) {
        const QDBusPendingReply<QDBusObjectPath> reply = *self;
        if (reply.isError())
            request->fail();
        else
            request->follow(reply.value());
        self->deleteLater();
    });
}

void DesktopShareService::shareFiles(const QStringList &paths, const QString &text, Done done)
{
    if (paths.isEmpty()) {
        done(Outcome::Failed);
        return;
    }
    DesktopShareSheet::instance()->offer(paths.front(), text, std::move(done));
}

void DesktopShareService::openWithChooser(const QString &path, Done done)
{
    if (portalPresent()) {
        shareThroughPortal(path, std::move(done));
        return;
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        runHelper(QStringLiteral("xdg-open"), {path}, std::move(done));
        return;
    }
    done(QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? Outcome::Shared : Outcome::Failed);
}

void DesktopShareService::runHelper(const QString &program, const QStringList &arguments, Done done)
{
    // The process object lives on until the helper ends (a mail program started in its place may
    // keep it a while); it belongs to no screen, so leaving the viewer does not end the helper.
    auto *helper = new QProcess();
    auto once = std::make_shared<Done>(std::move(done));
    const auto end = [helper, once](Outcome outcome) {
        helper->deleteLater();
        if (Done report = std::exchange(*once, nullptr))
            report(outcome);
    };
    QObject::connect(helper, &QProcess::finished, helper, [end](int exitCode, QProcess::ExitStatus status) {
        end(status == QProcess::NormalExit && exitCode == 0 ? Outcome::Shared : Outcome::Failed);
    });
    QObject::connect(helper, &QProcess::errorOccurred, helper, [end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end(Outcome::Failed); // (a crash is reported by finished as well)
    });
    helper->setProgram(program);
    helper->setArguments(arguments);
    helper->setStandardInputFile(QProcess::nullDevice());
    helper->setStandardOutputFile(QProcess::nullDevice());
    helper->start();
}
