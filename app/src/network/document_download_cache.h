#pragma once
// File download cache of the document viewer: documents are fetched through an HTTP disk cache
// in the app's cache folder and handed to the viewer as local files.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace DocumentDownloadCache {

// The manager whose disk cache lives in <cache folder>/documents.
QNetworkAccessManager &manager();

// Fetches `address` (from the cache when it holds it) and runs `done` with the local file that
// holds the document, or an empty URL when the document could not be had. `done` runs only while
// `context` exists.
void fetch(const QString &address, QObject *context, std::function<void(const QUrl &localFile)> done);

} // namespace DocumentDownloadCache
