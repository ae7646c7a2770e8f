#include "private_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

} // namespace

QString PrivateFolder::path(const QString &name)
{
    const QString cache = cacheFolder();
    return cache.isEmpty() ? QString() : cache + QLatin1Char('/') + name;
}

bool PrivateFolder::ensure(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    // The app's cache folder names what lies below it: it is the account's alone as well.
    const QString cache = cacheFolder();
    if (folder.startsWith(cache + QLatin1Char('/')))
        QFile::setPermissions(cache, kFolderMode);
    return QFile::setPermissions(folder, kFolderMode);
}

void PrivateFolder::tighten(const QString &folder, const std::function<bool(const QString &file)> &keep)
{
    if (folder.isEmpty())
        return;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        const QFileInfo info = entries.fileInfo();
        if (info.isSymLink())
            QFile::remove(entry); // nothing the app writes is a link: one here points elsewhere
        else if (info.isDir())
            QFile::setPermissions(entry, kFolderMode);
        else if (keep && !keep(entry))
            QFile::remove(entry);
        else
            QFile::setPermissions(entry, kFileMode);
    }
}

void PrivateFolder::removeFiles(const QString &folder)
{
    tighten(folder, [](const QString &) { return false; });
}
