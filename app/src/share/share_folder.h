#pragma once
// The folder the files handed to a share are written to: inside the app's own cache folder,
// readable by the signed-in account alone. Contracts carry personal data, so a shared copy is
// never left in a folder other accounts can list or read, and old copies are removed.

#include <QByteArray>
#include <QString>

namespace ShareFolder {

// The folder's path (it may not exist yet).
QString path();

// Writes `bytes` as `fileName` into a new folder of its own inside the share folder (both
// owner-only; the share folder is created when missing, its mode tightened when it exists), with
// owner-only permissions, after removing the shares that have had their time. Two shares of one
// name never touch each other's file. Returns the written file's path, or the empty text when
// anything failed.
QString write(const QString &fileName, const QByteArray &bytes);

// Removes the folders (with their files) of earlier shares that are older than `maxAgeSeconds`
// (0: all of them).
// The receiving program (an e-mail composer, a viewer) may still read a recent copy, so a share
// removes only the copies that have had time to be taken.
void removeOlderThan(qint64 maxAgeSeconds);

// Age after which a shared copy is removed.
constexpr qint64 kKeepSeconds = 10 * 60;

} // namespace ShareFolder
