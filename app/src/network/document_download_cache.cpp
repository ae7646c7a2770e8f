#include "document_download_cache.h"

#include "http_client.h"
#include "private_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

struct Limits
{
    qint64 maxKeptBytes = DocumentDownloadCache::kMaxKeptBytes;
    qint64 keepSeconds = DocumentDownloadCache::kKeepSeconds;
};

Limits &limits()
{
    static Limits current;
    return current;
}

// Qt's disk cache, opened on the private folder. It writes its files with the process's default
// modes; the folder is owner-only from its creation on, and every file in it is made owner-only
// right after each write (see tidy).
QNetworkDiskCache &diskCache()
{
    static QNetworkDiskCache *instance = new QNetworkDiskCache();
    return *instance;
}

bool openCache()
{
    const QString folder = DocumentDownloadCache::folder();
    if (!PrivateFolder::ensure(folder))
        return false;
    if (diskCache().cacheDirectory() != QDir(folder).absolutePath())
        diskCache().setCacheDirectory(folder);
    diskCache().setMaximumCacheSize(limits().maxKeptBytes);
    return true;
}

// Earlier versions of the app kept a second copy of every document for the viewer here.
QString legacyViewerFolder()
{
    return PrivateFolder::path(QStringLiteral("viewer"));
}

// Makes every kept file owner-only and removes the copies that have outlived their time, then the
// oldest ones until all of them fit the size limit. (Qt's cache trims itself before it writes a
// copy, so on its own it would exceed the limit by the copy it writes.)
void tidy()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QFileInfoList files; // the copies kept, with their total size
    qint64 total = 0;
    PrivateFolder::tighten(DocumentDownloadCache::folder(), [&](const QString &file) {
        const QFileInfo info(file);
        if (info.lastModified().toUTC().secsTo(now) >= limits().keepSeconds)
            return false;
        files << info;
        total += info.size();
        return true;
    });
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo &file : std::as_const(files)) {
        if (total <= limits().maxKeptBytes)
            break;
        if (QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
    if (QFileInfo::exists(legacyViewerFolder()))
        QDir(legacyViewerFolder()).removeRecursively();
}

// The copy an earlier fetch kept, or an empty array.
QByteArray keptCopy(const QUrl &address)
{
    if (!openCache())
        return {};
    tidy();
    const std::unique_ptr<QIODevice> copy(diskCache().data(address));
    return copy ? copy->readAll() : QByteArray();
}

// Qt fills its network cache only from its own GET operation, which the app does not use (see
// HttpClient::get), so the cache is written here, as Qt would have written a 200 answer.
void keepCopy(const QUrl &address, const QByteArray &body)
{
    if (body.size() > limits().maxKeptBytes || !openCache())
        return;
    QNetworkCacheMetaData meta;
    meta.setUrl(address);
    meta.setSaveToDisk(true);
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    QIODevice *copy = diskCache().prepare(meta);
    if (!copy)
        return;
    if (copy->write(body) == body.size())
        diskCache().insert(copy);
    else
        diskCache().remove(address);
    tidy();
}

// A server that marks a document "no-store" (it holds personal data, say) has it fetched anew
// each time, and it never reaches the disk: the viewer reads it from memory.
bool mayKeep(const HttpAnswer &answer)
{
    const QList<QByteArray> directives = answer.cacheControl.split(',');
    return std::none_of(directives.cbegin(), directives.cend(), [](const QByteArray &directive) {
        return directive.trimmed().compare("no-store", Qt::CaseInsensitive) == 0;
    });
}

} // namespace

QString DocumentDownloadCache::folder()
{
    return PrivateFolder::path(QStringLiteral("documents"));
}

void DocumentDownloadCache::fetch(const QString &address, QObject *context, std::function<void(const QByteArray &)> done)
{
    const QByteArray kept = keptCopy(QUrl(address));
    if (!kept.isEmpty()) {
        // Answered from the cache, still after the caller has returned, as an answer would be.
        QTimer::singleShot(0, context, [kept, done = std::move(done)]() { done(kept); });
        return;
    }
    HttpClient::get(address, context, [address, done = std::move(done)](const HttpAnswer &answer) {
        if (!answer.completeOk()) {
            done(QByteArray());
            return;
        }
        // The viewer gets the document before its copy is written: the copy serves the next look.
        done(answer.body);
        if (mayKeep(answer))
            keepCopy(QUrl(address), answer.body);
    });
}

void DocumentDownloadCache::clear()
{
    if (openCache())
        diskCache().clear();
    PrivateFolder::removeFiles(folder());
    if (QFileInfo::exists(legacyViewerFolder()))
        QDir(legacyViewerFolder()).removeRecursively();
}

void DocumentDownloadCache::setLimits(qint64 maxKeptBytes, qint64 keepSeconds)
{
    limits() = {maxKeptBytes > 0 ? maxKeptBytes : kMaxKeptBytes, keepSeconds > 0 ? keepSeconds : kKeepSeconds};
}
