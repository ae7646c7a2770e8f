#include "pdf_page_item.h"

#include <QPainter>
#include <QPdfDocument>
#include <QQuickWindow>

PdfPageItem::PdfPageItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setFillColor(Qt::white);
}

QObject *PdfPageItem::document() const
{
    return m_document.data();
}

void PdfPageItem::setDocument(QObject *document)
{
    auto *pdf = qobject_cast<QPdfDocument *>(document);
    if (pdf == m_document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = pdf;
    if (pdf)
        connect(pdf, &QPdfDocument::statusChanged, this, &PdfPageItem::pageSizeChanged);
    pageSizeChanged();
    emit documentChanged();
}

void PdfPageItem::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    pageSizeChanged();
    emit pageChanged();
}

void PdfPageItem::pageSizeChanged()
{
    m_rendered = QImage();
    const QSizeF points = m_document ? m_document->pagePointSize(m_page) : QSizeF();
    setImplicitSize(points.width(), points.height());
    update();
}

void PdfPageItem::paint(QPainter *painter)
{
    if (!m_document || m_page < 0 || m_page >= m_document->pageCount() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
    if (m_rendered.size() != pixels)
        m_rendered = m_document->render(m_page, pixels);
    painter->drawImage(QRectF(0, 0, width(), height()), m_rendered);
}
