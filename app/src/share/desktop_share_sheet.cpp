#include "desktop_share_sheet.h"

#include "contract_document.h"
#include "desktop_share_service.h"
#include "share_folder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QProcess>
#include <QSaveFile>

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
    const bool started = !attachment.isEmpty()
                         && QProcess::startDetached(QStringLiteral("xdg-email"), emailArguments(attachment, m_text));
    finish(started ? ShareService::Outcome::Shared : ShareService::Outcome::Failed);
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

void DesktopShareSheet::chooseCopyTarget()
{
    if (!m_done)
        return;
    auto *chooser = new QFileDialog(nullptr, QStringLiteral("Guardar una copia"),
                                    QDir::home().filePath(fileName()), QStringLiteral("PDF (*.pdf)"));
    chooser->setObjectName(QStringLiteral("shareSaveDialog"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &file) { saveCopy(QUrl::fromLocalFile(file)); });
    connect(chooser, &QFileDialog::rejected, this, &DesktopShareSheet::dismiss);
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
