#include "desktop_share_sheet.h"

#include "contract_document.h"
#include "desktop_share_service.h"
#include "share_folder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QWindow>

#include <algorithm>
#include <memory>

#include <utility>

namespace {
// Developer diagnostics of this unit, on standard error (see the README for turning on its
// debug lines).
Q_LOGGING_CATEGORY(lcShare, "contratos.share", QtInfoMsg)
} // namespace

DesktopShareSheet *DesktopShareSheet::instance()
{
    static DesktopShareSheet *sheet = new DesktopShareSheet();
    return sheet;
}

DesktopShareSheet *DesktopShareSheet::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void DesktopShareSheet::offer(const QString &path, const QString &text, ShareService::Done done)
{
    if (m_done)
        finish(ShareService::Outcome::Cancelled);
    m_path = path;
    m_text = text;
    m_done = std::move(done);
    emit openChanged();
}

QString DesktopShareSheet::fileName() const
{
    return QFileInfo(m_path).fileName();
}

void DesktopShareSheet::finish(ShareService::Outcome outcome)
{
    ShareService::Done done = std::exchange(m_done, nullptr);
    emit openChanged();
    if (done)
        done(outcome);
}

QStringList DesktopShareSheet::emailArguments(const QString &path, const QString &subject)
{
    return {QStringLiteral("--utf8"), QStringLiteral("--subject"), contractdocument::mailSafeText(subject),
            QStringLiteral("--attach"), path};
}

void DesktopShareSheet::sendByEmail()
{
    if (!m_done)
        return;
    QString attachment = m_path;
    const QString safeName = contractdocument::mailSafeName(fileName());
    if (safeName != fileName()) {
        QFile source(m_path);
        attachment = source.open(QIODevice::ReadOnly) ? ShareFolder::write(safeName, source.readAll()) : QString();
    }
    const QString subject = m_text;
    ShareService::Done done = std::exchange(m_done, nullptr);
    emit openChanged();
    if (attachment.isEmpty()) {
        done(ShareService::Outcome::Failed);
        return;
    }
    // xdg-email exits 0 once a mail program has the message; 3 or 4 when there is none, or it
    // failed: only a zero exit is a share.
    DesktopShareService::runHelper(QStringLiteral("xdg-email"), emailArguments(attachment, subject), std::move(done));
}

void DesktopShareSheet::openWith()
{
    if (!m_done)
        return;
    const QString path = m_path;
    ShareService::Done done = std::exchange(m_done, nullptr);
    emit openChanged();
    DesktopShareService::openWithChooser(path, std::move(done));
}

bool DesktopShareSheet::copyFile(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcShare) << "cannot read" << source << in.errorString();
        return false;
    }
    // The copy appears whole or not at all (unbuffered: see ShareFolder::write).
    QSaveFile out(target);
    const bool saved = out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && out.write(in.readAll()) == in.size()
        && out.commit();
    if (!saved)
        qCWarning(lcShare) << "cannot save a copy at" << target << out.errorString();
    return saved;
}

namespace {

// The app's window, for the chooser to be modal to.
QWindow *appWindow()
{
    if (QWindow *focused = QGuiApplication::focusWindow())
        return focused;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto shown = std::find_if(windows.cbegin(), windows.cend(), [](QWindow *w) { return w->isVisible(); });
    return shown == windows.cend() ? nullptr : *shown;
}

} // namespace

void DesktopShareSheet::chooseCopyTarget()
{
    if (!m_done)
        return;
    // The chooser takes the offer over: it saves the file it was opened for and ends that share,
    // whatever is offered or shown meanwhile. It is modal to the app's window, so nothing behind it
    // (the viewer, Back, another contract) can be reached while it is up.
    const QString source = m_path;
    const QString name = fileName();
    auto done = std::make_shared<ShareService::Done>(std::exchange(m_done, nullptr));
    emit openChanged();
    auto *chooser = new QFileDialog(nullptr, QStringLiteral("Guardar una copia"), QDir::home().filePath(name),
                                    QStringLiteral("PDF (*.pdf)"));
    chooser->setObjectName(QStringLiteral("shareSaveDialog"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::ApplicationModal);
    if (QWindow *window = appWindow()) {
        chooser->winId(); // its own window exists from here on
        chooser->windowHandle()->setTransientParent(window);
    }
    const auto finishWith = [done](ShareService::Outcome outcome) {
        if (ShareService::Done once = std::exchange(*done, nullptr))
            once(outcome);
    };
    connect(chooser, &QFileDialog::fileSelected, this, [source, finishWith](const QString &file) {
        finishWith(copyFile(source, file) ? ShareService::Outcome::Shared : ShareService::Outcome::Failed);
    });
    connect(chooser, &QFileDialog::finished, this, [finishWith](int) { finishWith(ShareService::Outcome::Cancelled); });
    chooser->open();
}

void DesktopShareSheet::saveCopy(const QUrl &target)
{
    if (!m_done)
        return;
    const bool saved = target.isLocalFile() && copyFile(m_path, target.toLocalFile());
    finish(saved ? ShareService::Outcome::Shared : ShareService::Outcome::Failed);
}

void DesktopShareSheet::dismiss()
{
    if (m_done)
        finish(ShareService::Outcome::Cancelled);
}
