#include "document_download_cache.h"

#include "cache_freshness.h"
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
#include <optional>
#include <utility>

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

// A copy an earlier fetch kept: its bytes, its validators and until when it is fresh.
struct KeptCopy
{
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> validators;
    QDateTime freshUntil;

    bool fresh() const { return QDateTime::currentDateTimeUtc() < freshUntil; }
};

std::optional<KeptCopy> keptCopy(const QUrl &address)
{
    if (!openCache())
        return std::nullopt;
    tidy();
    const std::unique_ptr<QIODevice> copy(diskCache().data(address));
    if (!copy)
        return std::nullopt;
    const QNetworkCacheMetaData meta = diskCache().metaData(address);
    return KeptCopy{copy->readAll(), meta.rawHeaders(), meta.expirationDate().toUTC()};
}

QNetworkCacheMetaData metaData(const QUrl &address, const QList<QNetworkReply::RawHeaderPair> &validators,
                               const QDateTime &freshUntil)
{
    QNetworkCacheMetaData meta;
    meta.setUrl(address);
    meta.setSaveToDisk(true);
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    meta.setRawHeaders(validators);
    meta.setExpirationDate(freshUntil);
    return meta;
}

void forgetCopy(const QUrl &address)
{
    if (openCache())
        diskCache().remove(address);
}

// Qt fills its network cache only from its own GET operation, which the app does not use (see
// HttpClient::get), so the cache is written here, as Qt would have written a 200 answer. A copy
// that could never serve again (stale at once and without a validator to revalidate it with) is
// not written: it would only keep personal data on disk.
void keepCopy(const QUrl &address, const HttpAnswer &answer, const QDateTime &receivedAt)
{
    const QList<QNetworkReply::RawHeaderPair> validators = CacheFreshness::validators(answer);
    const QDateTime freshUntil = CacheFreshness::freshUntil(answer, receivedAt);
    const bool useful = !validators.isEmpty() || freshUntil > receivedAt;
    if (!useful || answer.body.size() > limits().maxKeptBytes || !CacheFreshness::mayStore(answer) || !openCache()) {
        forgetCopy(address); // an older copy is not the document any more either
        return;
    }
    QIODevice *copy = diskCache().prepare(metaData(address, validators, freshUntil));
    if (!copy)
        return;
    if (copy->write(answer.body) == answer.body.size())
        diskCache().insert(copy);
    else
        diskCache().remove(address);
    tidy();
}

// A 304: the kept copy is the document still. The answer's headers replace the kept ones (a new
// lifetime, new validators), as RFC 9111 has it.
void renewCopy(const QUrl &address, const KeptCopy &kept, const HttpAnswer &answer, const QDateTime &receivedAt)
{
    if (!CacheFreshness::mayStore(answer)) {
        forgetCopy(address);
        return;
    }
    QList<QNetworkReply::RawHeaderPair> validators = CacheFreshness::validators(answer);
    if (validators.isEmpty())
        validators = kept.validators;
    diskCache().updateMetaData(metaData(address, validators, CacheFreshness::freshUntil(answer, receivedAt)));
    tidy();
}

// The document as the store holds it now: a fresh kept copy as it is, otherwise the store's
// answer, asked with the kept copy's validators. A 304 is answered with the kept copy as a 200.
// Returns the request on the wire (nullptr when the kept copy answered).
QNetworkReply *lookUp(const QString &address, QObject *context, std::function<void(const HttpAnswer &)> done)
{
    const QUrl url(address);
    std::optional<KeptCopy> kept = keptCopy(url);
    if (kept && kept->fresh()) {
        HttpAnswer answer;
        answer.answered = true;
        answer.status = 200;
        answer.body = kept->body;
        // Answered from the cache, still after the caller has returned, as an answer would be.
        QTimer::singleShot(0, context, [answer, done = std::move(done)]() { done(answer); });
        return nullptr;
    }
    const QList<QNetworkReply::RawHeaderPair> conditions = kept ? CacheFreshness::conditionalHeaders(kept->validators)
                                                                : QList<QNetworkReply::RawHeaderPair>();
    return HttpClient::get(address, conditions, context,
                           [url, kept = std::move(kept), done = std::move(done)](const HttpAnswer &reply) {
                               const QDateTime receivedAt = QDateTime::currentDateTimeUtc();
                               HttpAnswer answer = reply;
                               if (answer.complete() && answer.status == 304 && kept) {
                                   answer.status = 200;
                                   answer.body = kept->body;
                                   renewCopy(url, *kept, reply, receivedAt);
                               } else if (answer.completeOk()) {
                                   keepCopy(url, answer, receivedAt);
                               } else if (answer.answered && (answer.status == 404 || answer.status == 410)) {
                                   forgetCopy(url); // gone from the store
                               }
                               // (Any other failure leaves a kept copy for a later look, but does not show it.)
                               done(answer);
                           });
}

// What the last availability check received, for the viewer that it opens.
struct CheckedDocument
{
    QString address;
    QByteArray body; // empty: the check's answer was no complete document
};

std::optional<CheckedDocument> &lastChecked()
{
    static std::optional<CheckedDocument> checked;
    return checked;
}

} // namespace

QString DocumentDownloadCache::folder()
{
    return PrivateFolder::path(QStringLiteral("documents"));
}

QNetworkReply *DocumentDownloadCache::check(const QString &address, QObject *context,
                                            std::function<void(const HttpAnswer &answer)> done)
{
    lastChecked().reset();
    return lookUp(address, context, [address, done = std::move(done)](const HttpAnswer &answer) {
        if (answer.answeredOk())
            lastChecked() = CheckedDocument{address, answer.complete() ? answer.body : QByteArray()};
        done(answer);
    });
}

void DocumentDownloadCache::fetch(const QString &address, QObject *context,
                                  std::function<void(const QByteArray &)> done)
{
    if (lastChecked() && lastChecked()->address == address) {
        // The viewer the check opened shows the very bytes the check received.
        const QByteArray checked = std::exchange(lastChecked(), std::nullopt)->body;
        QTimer::singleShot(0, context, [checked, done = std::move(done)]() { done(checked); });
        return;
    }
    lookUp(address, context, [done = std::move(done)](const HttpAnswer &answer) {
        done(answer.completeOk() ? answer.body : QByteArray());
    });
}

void DocumentDownloadCache::tidyNow()
{
    if (openCache())
        tidy();
}

void DocumentDownloadCache::clear()
{
    lastChecked().reset();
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
