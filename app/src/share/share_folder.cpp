#include "share_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

bool ensureFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // A folder left with wider permissions by anything earlier is tightened before use.
    return QFile::setPermissions(folder, kOwnerFolder);
}

} // namespace

QString ShareFolder::path()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/shared");
}

void ShareFolder::removeOlderThan(qint64 maxAgeSeconds)
{
    const QString folder = path();
    if (folder.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        if (maxAgeSeconds == 0 || file.lastModified().toUTC().secsTo(now) >= maxAgeSeconds)
            QFile::remove(file.absoluteFilePath());
    }
}

QString ShareFolder::write(const QString &fileName, const QByteArray &bytes)
{
    const QString folder = path();
    if (folder.isEmpty() || !ensureFolder(folder))
        return QString();
    removeOlderThan(kKeepSeconds);
    // Written to a fresh file and renamed over an old one of the same name: nothing half
    // written is ever handed on, and an existing link of that name is replaced, never followed.
    QSaveFile file(folder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerFile)
        || file.write(bytes) != bytes.size() || !file.commit())
        return QString();
    return file.fileName();
}
