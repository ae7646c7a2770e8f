#include "pdf_tile_renderer.h"

#include "page_turn.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QTransform>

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
        m_work.clear();
        m_nextSize = m_sizeCount;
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
    wakeWorker();
}

void PdfTileRenderer::runOnWorker(const Cancel &cancel, std::function<void(QPdfDocument &)> work)
{
    const QMutexLocker lock(&m_lock);
    m_work.push_back({cancel, std::move(work)});
    wakeWorker();
}

void PdfTileRenderer::wakeWorker()
{
    if (!m_draining) {
        m_draining = true;
        m_worker.start([this] { drain(); });
    }
}

void PdfTileRenderer::drain()
{
    for (;;) {
        Job job;
        Work work;
        bool sizes = false;
        {
            // Tiles first (they are what the user waits to see), then searches and selections,
            // then page sizes.
            const QMutexLocker lock(&m_lock);
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else if (!m_work.empty()) {
                work = std::move(m_work.front());
                m_work.pop_front();
            } else {
                sizes = m_nextSize < m_sizeCount;
                if (!sizes) {
                    m_draining = false;
                    return;
                }
            }
        }
        if (sizes) {
            readSomeSizes();
            continue;
        }
        if (work.run) {
            if (!(work.cancel && *work.cancel))
                work.run(*m_document);
            continue;
        }
        if (job.cancel && *job.cancel)
            continue;
        QImage image = draw(job.tile);
        // Back on the UI thread; a context gone by then, or a tile no longer wanted, gets nothing.
        QMetaObject::invokeMethod(this, [this, job = std::move(job), image = std::move(image)]() {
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
    {
        const QMutexLocker lock(&m_lock);
        if (m_nextSize >= m_sizeCount)
            return false;
        first = m_nextSize;
        last = std::min(m_sizeCount, first + kAtOnce) - 1;
        m_nextSize = last + 1;
    }
    QList<QSizeF> sizes;
    for (int page = first; page <= last; ++page)
        sizes.append(m_document->pagePointSize(page));
    QMetaObject::invokeMethod(this, [this, first, last, sizes = std::move(sizes)]() {
        for (int page = first; page <= last && page < m_pageSizes.size(); ++page)
            m_pageSizes[page] = sizes.at(page - first);
        emit pageSizesRead(first, last);
    }, Qt::QueuedConnection);
    return true;
}

QImage PdfTileRenderer::draw(const Tile &tile)
{
    // Qt 6.4 ignores the rotation of a clipped drawing: the part is drawn upright, from the part of
    // the upright page under the turned clip, and then turned (by quarter turns, pixel for pixel).
    const int turns = PageTurn::normalized(tile.quarterTurns);
    const QSize uprightPage = PageTurn::uprightSize(tile.pageSize, turns);
    const QRect clip = PageTurn::toUpright(QRectF(tile.clip), QSizeF(tile.pageSize), turns).toRect();
    const QSize size = clip.size();
    QImage result(size, QImage::Format_RGB32);
    result.fill(Qt::white);
    // Qt 6.4 scales a clipped drawing by (clip width - 1) / image width (and the same for the
    // height): a clip one pixel larger than the image draws the part at exactly the page's scale.
    QPdfDocumentRenderOptions options;
    options.setScaledSize(uprightPage);
    options.setScaledClipRect(QRect(clip.topLeft(), size + QSize(1, 1)));
    const QImage drawn = m_document->render(tile.page, size, options);
    {
        QPainter painter(&result);
        painter.drawImage(0, 0, drawn);
    }
    return turns == 0 ? result : result.transformed(QTransform().rotate(90.0 * turns));
}
