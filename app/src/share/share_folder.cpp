#include "share_folder.h"

#include "private_folder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

QString ShareFolder::path()
{
    return PrivateFolder::path(QStringLiteral("shared"));
}

void ShareFolder::removeOlderThan(qint64 maxAgeSeconds)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    PrivateFolder::tighten(path(), [maxAgeSeconds, &now](const QString &file) {
        return maxAgeSeconds > 0 && QFileInfo(file).lastModified().toUTC().secsTo(now) < maxAgeSeconds;
    });
}

QString ShareFolder::write(const QString &fileName, const QByteArray &bytes)
{
    const QString folder = path();
    if (!PrivateFolder::ensure(folder))
        return QString();
    removeOlderThan(kKeepSeconds);
    // Written to a fresh file and renamed over an old one of the same name: nothing half
    // written is ever handed on, and an existing link of that name is replaced, never followed.
    // Unbuffered, a write the disk cuts short (it is full) says so: buffered, Qt commits the part
    // that fitted as if it were the whole.
    QSaveFile file(folder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !file.setPermissions(PrivateFolder::kFileMode)
        || file.write(bytes) != bytes.size() || !file.commit())
        return QString();
    return file.fileName();
}
