#pragma once
// The folders in which the app keeps documents: inside its cache folder, open to the signed-in
// account alone. Contracts carry personal data, so every such folder is owner-only (0700) and
// every file in it the account's alone (0600), whatever modes the code that wrote them chose.

#include <QFileDevice>
#include <QString>

#include <functional>

namespace PrivateFolder {

constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kFolderMode = kFileMode | QFileDevice::ExeOwner;

// <app cache folder>/<name>; empty when the platform names no cache folder.
QString path(const QString &name);

// Creates the folder when missing; the folder and the app's cache folder above it are made
// owner-only (also when they existed with wider modes). False when that failed.
bool ensure(const QString &folder);

// Walks the folder: every folder below it becomes owner-only, every file owner-only or, when
// `keep` says no, removed.
void tighten(const QString &folder, const std::function<bool(const QString &file)> &keep = {});

// Removes every file below the folder, keeping the folders.
void removeFiles(const QString &folder);

} // namespace PrivateFolder
