#include "pages/pdfscreen.h"

#include "clases/contract_document.h"
#include "clases/diagnostics.h"
#include "clases/http_client.h"
#include "clases/share_service.h"
#include "pages/pdfscreen_cache.h"

#include <QDir>
#include <QPdfDocument>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

PDFScreenState::PDFScreenState(QObject *parent) : QObject(parent), m_document(new QPdfDocument(this)) {}

QObject *PDFScreenState::document() const
{
    return m_document;
}

int PDFScreenState::pageCount() const
{
    return m_document->pageCount();
}

void PDFScreenState::componentComplete()
{
    Diagnostics::line(m_title + QLatin1Char('[') + m_documentUrl + QLatin1Char(']'));
    loadDocument();
}

void PDFScreenState::setDocumentUrl(const QString &url)
{
    m_documentUrl = url;
    emit documentUrlChanged();
}

void PDFScreenState::setTitle(const QString &title)
{
    m_title = title;
    emit titleChanged();
}

void PDFScreenState::loadDocument()
{
    DocumentDownloadCache::fetch(m_documentUrl, this, [this](const QUrl &localFile) {
        // Without the document the progress indicator stays; the user leaves with back.
        if (localFile.isEmpty())
            return;
        m_documentSource = localFile;
        emit documentSourceChanged();
        // A file that is no readable document keeps the progress indicator too.
        if (m_document->load(localFile.toLocalFile()) != QPdfDocument::Error::None || m_document->pageCount() <= 0)
            return;
        emit pageCountChanged();
        if (m_isLoading) {
            m_isLoading = false;
            emit isLoadingChanged();
        }
    });
}

void PDFScreenState::shareFile()
{
    const QString fileName = contractdocument::shareFileName(m_documentUrl);
    Diagnostics::line(QStringLiteral("filename:") + fileName);
    HttpClient::get(m_documentUrl, this, [this, fileName](const HttpAnswer &answer) {
        if (!answer.answered) {
            emit shareFinished(false);
            return;
        }
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        if (folder.isEmpty()) {
            emit shareFinished(false);
            return;
        }
        // Written to a fresh file and renamed over the old one: an existing link of that name in
        // the shared temporary folder is replaced, never followed.
        const QString path = folder + QLatin1Char('/') + fileName;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(answer.body) != answer.body.size() || !file.commit()) {
            emit shareFinished(false);
            return;
        }
        QPointer<PDFScreenState> self(this);
        ShareService::current().shareFiles({path}, contractdocument::shareText(fileName), [self](bool shared) {
            if (self)
                emit self->shareFinished(shared);
        });
    });
}
