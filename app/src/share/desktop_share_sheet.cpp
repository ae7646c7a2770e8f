#include "desktop_share_sheet.h"

#include "desktop_share_service.h"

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

void DesktopShareSheet::offer(const QString &path, const QString &text, std::function<void(bool)> done)
{
    if (m_done)
        finish(false);
    m_path = path;
    m_text = text;
    m_done = std::move(done);
    emit openChanged();
}

QString DesktopShareSheet::fileName() const
{
    return QFileInfo(m_path).fileName();
}

void DesktopShareSheet::finish(bool shared)
{
    std::function<void(bool)> done = std::exchange(m_done, nullptr);
    emit openChanged();
    if (done)
        done(shared);
}

QStringList DesktopShareSheet::emailArguments(const QString &path, const QString &subject)
{
    return {QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--attach"), path};
}

void DesktopShareSheet::sendByEmail()
{
    if (!m_done)
        return;
    finish(QProcess::startDetached(QStringLiteral("xdg-email"), emailArguments(m_path, m_text)));
}

void DesktopShareSheet::openWith()
{
    if (!m_done)
        return;
    const QString path = m_path;
    std::function<void(bool)> done = std::exchange(m_done, nullptr);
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
    // The copy appears whole or not at all.
    QSaveFile out(target);
    const bool saved = out.open(QIODevice::WriteOnly) && out.write(in.readAll()) == in.size() && out.commit();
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
    finish(target.isLocalFile() && copyFile(m_path, target.toLocalFile()));
}

void DesktopShareSheet::dismiss()
{
    if (m_done)
        finish(false);
}
