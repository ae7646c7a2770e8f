#include "pdf_screen_state.h"

#include "contract_document.h"
#include "diagnostics.h"
#include "http_client.h"
#include "message_box.h"
#include "share_folder.h"
#include "share_service.h"
#include "contract_search_state.h"
#include "document_download_cache.h"
#include "pdf_tile_renderer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

const QString PDFScreenState::openFailureText = QStringLiteral("No se pudo abrir el documento.");

PDFScreenState::PDFScreenState(QObject *parent) : QObject(parent), m_pages(new PdfTileRenderer(this))
{}

QObject *PDFScreenState::document() const
{
    return m_pages;
}

int PDFScreenState::pageCount() const
{
    return m_pages->pageCount();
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
    DocumentDownloadCache::fetch(m_documentUrl, this, [this](const QByteArray &bytes) {
        if (bytes.isEmpty()) {
            failLoading();
            return;
        }
        // The document is read from memory: nothing of it is written to disk for the viewer.
        if (!m_pages->load(bytes)) {
            failLoading();
            return;
        }
        emit pageCountChanged();
        endLoading();
    });
}

void PDFScreenState::setZoom(qreal zoom)
{
    // Below the page width the pages would float in empty space; the upper bound is where a
    // page is legible on a phone (kMaxZoom).
    const qreal bounded = std::clamp(zoom, 1.0, kMaxZoom);
    if (qFuzzyCompare(bounded, m_zoom))
        return;
    m_zoom = bounded;
    emit zoomChanged();
}

void PDFScreenState::zoomByWheel(qreal notches)
{
    setZoom(m_zoom * std::pow(kWheelStep, notches));
}

void PDFScreenState::rotate()
{
    m_quarterTurns = (m_quarterTurns + 1) % 4;
    emit quarterTurnsChanged();
}

void PDFScreenState::endLoading()
{
    if (!m_isLoading)
        return;
    m_isLoading = false;
    emit isLoadingChanged();
}

void PDFScreenState::failLoading()
{
    // The progress indicator gives way to the reason; Back and Share stay as they are.
    m_failureText = openFailureText;
    emit failureTextChanged();
    endLoading();
}

void PDFScreenState::shareFile()
{
    const QString fileName = contractdocument::shareFileName(m_documentUrl);
    Diagnostics::line(QStringLiteral("filename:") + fileName);
    HttpClient::get(m_documentUrl, this, [this, fileName](const HttpAnswer &answer) {
        // An error page or a body cut off on the way is not the contract.
        if (!answer.completeOk()) {
            failSharing();
            return;
        }
        shareBody(fileName, answer.body);
    });
}

void PDFScreenState::shareBody(const QString &fileName, const QByteArray &body)
{
    // A name the file system refuses (longer than it takes, say) or a full disk: the share fails.
    const QString path = ShareFolder::write(fileName, body);
    if (path.isEmpty()) {
        failSharing();
        return;
    }
    QPointer<PDFScreenState> self(this);
    ShareService::current().shareFiles({path}, contractdocument::shareText(fileName),
                                       [self](ShareService::Outcome outcome) {
                                           if (!self)
                                               return; // the viewer is gone: nothing left to report to
                                           // A chooser the user closed is no failure: nothing is shown.
                                           if (outcome == ShareService::Outcome::Failed)
                                               self->failSharing();
                                           else
                                               emit self->shareFinished(outcome == ShareService::Outcome::Shared);
                                       });
}

void PDFScreenState::failSharing()
{
    MessageBox::doShowError(ContractSearchState::documentErrorBody, ContractSearchState::documentErrorTitle);
    emit shareFinished(false);
}
