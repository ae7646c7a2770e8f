#include "document_download_cache.h"

#include "http_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QNetworkDiskCache &diskCache()
{
    static QNetworkDiskCache *instance = [] {
        auto *disk = new QNetworkDiskCache();
        disk->setCacheDirectory(cacheFolder() + QStringLiteral("/documents"));
        return disk;
    }();
    return *instance;
}

// The copy an earlier fetch kept, or an empty array.
QByteArray keptCopy(const QUrl &address)
{
    const std::unique_ptr<QIODevice> copy(diskCache().data(address));
    return copy ? copy->readAll() : QByteArray();
}

// Qt fills its network cache only from its own GET operation, which the app does not use (see
// HttpClient::get), so the cache is written here, as Qt would have written a 200 answer.
void keepCopy(const QUrl &address, const QByteArray &body)
{
    QNetworkCacheMetaData meta;
    meta.setUrl(address);
    meta.setSaveToDisk(true);
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    QIODevice *copy = diskCache().prepare(meta);
    if (!copy)
        return; // too large for the cache: the viewer still gets its file
    if (copy->write(body) == body.size())
        diskCache().insert(copy);
    else
        diskCache().remove(address);
}

// A server that marks a document "no-store" (it holds personal data, say) has it fetched anew
// each time rather than kept on disk, as HTTP caches do.
bool mayKeep(const HttpAnswer &answer)
{
    const QList<QByteArray> directives = answer.cacheControl.split(',');
    return std::none_of(directives.cbegin(), directives.cend(), [](const QByteArray &directive) {
        return directive.trimmed().compare("no-store", Qt::CaseInsensitive) == 0;
    });
}

// The viewer reads a plain file: the document is kept under a name derived from its address.
QUrl viewerFile(const QString &address, const QByteArray &document)
{
    const QString folder = cacheFolder() + QStringLiteral("/viewer");
    QDir().mkpath(folder);
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    QSaveFile file(folder + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(document) < 0 || !file.commit())
        return {};
    return QUrl::fromLocalFile(file.fileName());
}

} // namespace

void DocumentDownloadCache::fetch(const QString &address, QObject *context, std::function<void(const QUrl &)> done)
{
    const QByteArray kept = keptCopy(QUrl(address));
    if (!kept.isEmpty()) {
        // Answered from the cache, still after the caller has returned, as an answer would be.
        QTimer::singleShot(0, context, [address, kept, done = std::move(done)]() { done(viewerFile(address, kept)); });
        return;
    }
    HttpClient::get(address, context, [address, done = std::move(done)](const HttpAnswer &answer) {
        if (!answer.complete() || answer.status != 200) {
            done(QUrl());
            return;
        }
        if (mayKeep(answer))
            keepCopy(QUrl(address), answer.body);
        done(viewerFile(address, answer.body));
    });
}
