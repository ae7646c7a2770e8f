#pragma once
// File download cache of the document viewer: documents are fetched once (HttpClient::get), kept
// in an HTTP disk cache in the app's cache folder (unless the store marks them "no-store") and
// handed to the viewer as local files.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace DocumentDownloadCache {

// Fetches `address` (from the cache in <cache folder>/documents when it holds it) and runs `done`
// with the local file that holds the document, or an empty URL when the document could not be
// had. `done` runs only while `context` exists.
void fetch(const QString &address, QObject *context, std::function<void(const QUrl &localFile)> done);

} // namespace DocumentDownloadCache
