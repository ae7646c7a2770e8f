#include "document_download_cache.h"

#include "http_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}
} // namespace

QNetworkAccessManager &DocumentDownloadCache::manager()
{
    static QNetworkAccessManager *instance = [] {
        auto *nam = new QNetworkAccessManager();
        auto *disk = new QNetworkDiskCache(nam);
        disk->setCacheDirectory(cacheFolder() + QStringLiteral("/documents"));
        nam->setCache(disk);
        return nam;
    }();
    return *instance;
}

void DocumentDownloadCache::fetch(const QString &address, QObject *context, std::function<void(const QUrl &)> done)
{
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(0);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = manager().get(request);
    HttpClient::limitBody(reply, HttpClient::kMaxDocumentBytes); // a stopped reply ends with an error
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, address, done = std::move(done)]() {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            done(QUrl());
            return;
        }
        // The viewer reads a plain file: keep the document under a name derived from its address.
        const QString folder = cacheFolder() + QStringLiteral("/viewer");
        QDir().mkpath(folder);
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        QSaveFile file(folder + QLatin1Char('/') + name + QStringLiteral(".pdf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(reply->readAll()) < 0 || !file.commit()) {
            done(QUrl());
            return;
        }
        done(QUrl::fromLocalFile(file.fileName()));
    });
}
