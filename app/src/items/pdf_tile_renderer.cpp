#include "pdf_tile_renderer.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <algorithm>
#include <utility>

PdfTileRenderer::PdfTileRenderer(QObject *parent)
    : QObject(parent), m_document(new QPdfDocument(this)), m_source(new QBuffer(this))
{
    m_worker.setMaxThreadCount(1);
}

PdfTileRenderer::~PdfTileRenderer()
{
    stopWorker();
    delete m_document; // before the bytes it reads from
}

void PdfTileRenderer::stopWorker()
{
    {
        const QMutexLocker lock(&m_lock);
        m_jobs.clear();
        m_nextSize = m_sizeCount;
        ++m_generation; // (what is already on its way back is for the document being replaced)
    }
    m_worker.waitForDone();
}

bool PdfTileRenderer::load(const QByteArray &bytes)
{
    // The worker must not read the document while it is replaced; what it had still to do was
    // for the previous one.
    stopWorker();
    m_source->close();
    m_source->setData(bytes);
    m_source->open(QIODevice::ReadOnly);
    m_document->load(m_source);
    m_pageSizes.clear();
    if (m_document->status() != QPdfDocument::Status::Ready || m_document->pageCount() <= 0)
        return false;
    // Read here, asked for later, a size would wait for the worker's drawing: the sizes are kept.
    m_pageSizes = QList<QSizeF>(m_document->pageCount(), m_document->pagePointSize(0));
    const QMutexLocker lock(&m_lock);
    m_nextSize = 1;
    m_sizeCount = int(m_pageSizes.size());
    if (!m_draining && m_nextSize < m_sizeCount) {
        m_draining = true;
        m_worker.start([this] { drain(); });
    }
    return true;
}

QSizeF PdfTileRenderer::pageSize(int page) const
{
    return page >= 0 && page < m_pageSizes.size() ? m_pageSizes.at(page) : QSizeF();
}

void PdfTileRenderer::render(const Tile &tile, const Cancel &cancel, QObject *context,
                             std::function<void(const QImage &)> done)
{
    const QMutexLocker lock(&m_lock);
    m_jobs.push_back({tile, cancel, context, std::move(done)});
    if (!m_draining) {
        m_draining = true;
        m_worker.start([this] { drain(); });
    }
}

void PdfTileRenderer::drain()
{
    for (;;) {
        Job job;
        bool sizes = false;
        int generation = 0;
        {
            const QMutexLocker lock(&m_lock);
            generation = m_generation;
            if (m_jobs.empty()) {
                sizes = m_nextSize < m_sizeCount;
                if (!sizes) {
                    m_draining = false;
                    return;
                }
            } else {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }
        if (sizes) {
            readSomeSizes();
            continue;
        }
        if (job.cancel && *job.cancel)
            continue;
        QImage image = draw(job.tile);
        // Back on the UI thread; a context gone by then, or a tile no longer wanted, gets nothing.
        QMetaObject::invokeMethod(this, [this, generation, job = std::move(job), image = std::move(image)]() {
            if (generation != m_generation)
                return; // a tile of the document replaced since
            ++m_tilesRendered;
            emit tileRendered();
            if (job.context && !(job.cancel && *job.cancel))
                job.done(image);
        }, Qt::QueuedConnection);
    }
}

bool PdfTileRenderer::readSomeSizes()
{
    constexpr int kAtOnce = 32; // a few milliseconds: a tile asked for meanwhile waits no longer
    int first = 0;
    int last = 0;
    int generation = 0;
    {
        const QMutexLocker lock(&m_lock);
        generation = m_generation;
        if (m_nextSize >= m_sizeCount)
            return false;
        first = m_nextSize;
        last = std::min(m_sizeCount, first + kAtOnce) - 1;
        m_nextSize = last + 1;
    }
    QList<QSizeF> sizes;
    for (int page = first; page <= last; ++page)
        sizes.append(m_document->pagePointSize(page));
    QMetaObject::invokeMethod(this, [this, generation, first, last, sizes = std::move(sizes)]() {
        if (generation != m_generation)
            return; // sizes of the document replaced since
        for (int page = first; page <= last && page < m_pageSizes.size(); ++page)
            m_pageSizes[page] = sizes.at(page - first);
        emit pageSizesRead(first, last);
    }, Qt::QueuedConnection);
    return true;
}

QImage PdfTileRenderer::draw(const Tile &tile)
{
    const QSize size = tile.clip.size();
    QImage result(size, QImage::Format_RGB32);
    result.fill(Qt::white);
    // Qt 6.4 scales a clipped drawing by (clip width - 1) / image width (and the same for the
    // height): a clip one pixel larger than the image draws the part at exactly the page's scale.
    QPdfDocumentRenderOptions options;
    options.setScaledSize(tile.pageSize);
    options.setScaledClipRect(QRect(tile.clip.topLeft(), size + QSize(1, 1)));
    const QImage drawn = m_document->render(tile.page, size, options);
    QPainter painter(&result);
    painter.drawImage(0, 0, drawn);
    return result;
}
