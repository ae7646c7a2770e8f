#include "share_folder.h"

#include "private_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

QString ShareFolder::path()
{
    return PrivateFolder::path(QStringLiteral("shared"));
}

void ShareFolder::removeOlderThan(qint64 maxAgeSeconds)
{
    const QString folder = path();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto hadItsTime = [maxAgeSeconds, &now](const QFileInfo &entry) {
        return maxAgeSeconds <= 0 || entry.lastModified().toUTC().secsTo(now) >= maxAgeSeconds;
    };
    // Each share's folder goes as a whole, once it has had its time; loose files are what earlier
    // versions of the app left.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                             | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            QFile::remove(entry.absoluteFilePath()); // nothing the app writes is a link
        else if (entry.isDir() && hadItsTime(entry))
            QDir(entry.absoluteFilePath()).removeRecursively();
        else if (!entry.isDir() && hadItsTime(entry))
            QFile::remove(entry.absoluteFilePath());
    }
    PrivateFolder::tighten(folder);
}

QString ShareFolder::write(const QString &fileName, const QByteArray &bytes)
{
    const QString folder = path();
    if (!PrivateFolder::ensure(folder))
        return QString();
    removeOlderThan(kKeepSeconds);
    // A folder of this share's own (owner-only, as QTemporaryDir makes it): a draft that another
    // share's file of the same name would overwrite keeps the contract it was made with.
    QTemporaryDir own(folder + QStringLiteral("/XXXXXX"));
    if (!own.isValid())
        return QString();
    // Written to a fresh file and renamed: nothing half written is ever handed on. Unbuffered, a
    // write the disk cuts short (it is full) says so: buffered, Qt commits the part that fitted as
    // if it were the whole.
    QSaveFile file(own.filePath(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !file.setPermissions(PrivateFolder::kFileMode)
        || file.write(bytes) != bytes.size() || !file.commit())
        return QString(); // (the empty folder goes with `own`)
    own.setAutoRemove(false);
    return file.fileName();
}
