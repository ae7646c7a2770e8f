#include "pdf_tile_renderer.h"

#include "page_turn.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QLibraryInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QTransform>

#include <algorithm>
#include <utility>

namespace {

qint64 pictureBytes(const QSize &size)
{
    return qint64(size.width()) * size.height() * 4;
}

QSize uprightPage(const PdfTileRenderer::Tile &tile)
{
    return PageTurn::uprightSize(tile.pageSize, PageTurn::normalized(tile.quarterTurns));
}

QRect uprightClip(const PdfTileRenderer::Tile &tile)
{
    return PageTurn::toUpright(QRectF(tile.clip), QSizeF(tile.pageSize), PageTurn::normalized(tile.quarterTurns))
        .toRect();
}

bool cancelled(const PdfTileRenderer::Cancel &cancel)
{
    return cancel && *cancel;
}

} // namespace

PdfTileRenderer::PdfTileRenderer(QObject *parent)
    : QObject(parent),
      m_document(new QPdfDocument(this)),
      m_source(new QBuffer(this))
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
    m_kept = Kept();
    m_keptBytes = 0;
    m_pageSizes.clear();
    if (m_document->status() != QPdfDocument::Status::Ready || m_document->pageCount() <= 0)
        return false;
    m_banded = bytes.size() / m_document->pageCount() >= kBandedPageBytes;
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
    wakeWorkerSoon();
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

void PdfTileRenderer::wakeWorkerSoon()
{
    if (m_draining || m_wakePosted)
        return;
    m_wakePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QMutexLocker lock(&m_lock);
            m_wakePosted = false;
            if (!m_jobs.empty())
                wakeWorker();
        },
        Qt::QueuedConnection);
}

void PdfTileRenderer::drain()
{
    for (;;) {
        std::vector<Job> jobs;
        Work work;
        bool sizes = false;
        int generation = 0;
        {
            // Tiles first (they are what the user waits to see), then searches and selections,
            // then page sizes.
            const QMutexLocker lock(&m_lock);
            generation = m_generation;
            if (!m_jobs.empty()) {
                jobs = takeTiles();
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
        drawTiles(jobs, generation);
    }
}

std::vector<PdfTileRenderer::Job> PdfTileRenderer::takeTiles()
{
    std::vector<Job> jobs;
    jobs.push_back(std::move(m_jobs.front()));
    m_jobs.pop_front();
    const Tile first = jobs.front().tile;
    if (!m_banded || cancelled(jobs.front().cancel) || first.mayScale || !fromKeptRect(first).isEmpty())
        return jobs;
    // The tiles of the same page at the same size go along while one drawing of at most
    // kKeptBytes holds them all (the whole page when it fits: any of its tiles is in it).
    const QSize page = uprightPage(first);
    const bool whole = pictureBytes(page) <= kKeptBytes;
    QRect band = uprightClip(first);
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        const Tile &tile = it->tile;
        const QRect wider = band | uprightClip(tile);
        if (tile.page == first.page && !tile.mayScale && uprightPage(tile) == page && !cancelled(it->cancel)
            && (whole || pictureBytes(wider.size()) <= kKeptBytes)) {
            band = wider;
            jobs.push_back(std::move(*it));
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    return jobs;
}

void PdfTileRenderer::drawTiles(std::vector<Job> &jobs, int generation)
{
    const Tile first = jobs.front().tile;
    if (cancelled(jobs.front().cancel) && jobs.size() == 1)
        return;
    if (m_banded && fromKeptRect(first).isEmpty() && !first.mayScale) {
        // One drawing for all of them, kept for the tiles of this page asked next.
        const QSize page = uprightPage(first);
        QRect band;
        for (const Job &job : jobs)
            band |= uprightClip(job.tile);
        if (pictureBytes(page) <= kKeptBytes)
            band = QRect(QPoint(0, 0), page);
        if (pictureBytes(band.size()) <= kKeptBytes) {
            m_kept = Kept(); // (its memory goes before the next drawing takes its own)
            m_keptBytes = 0;
            QImage image = drawUpright(first.page, page, band);
            m_kept = {first.page, page, band, std::move(image)};
            m_keptBytes = pictureBytes(band.size());
        }
    }
    for (Job &job : jobs) {
        if (cancelled(job.cancel))
            continue;
        QImage image = fromKept(job.tile);
        if (image.isNull())
            image = draw(job.tile); // a page of text, a part larger than a kept drawing, a small picture
        handBack(std::move(job), std::move(image), generation);
    }
}

void PdfTileRenderer::handBack(Job &&job, QImage image, int generation)
{
    // Back on the UI thread; a context gone by then, or a tile no longer wanted, gets nothing.
    QMetaObject::invokeMethod(
        this,
        [this, generation, job = std::move(job), image = std::move(image)]() {
            if (generation != m_generation)
                return; // a tile of the document replaced since
            ++m_tilesRendered;
            emit tileRendered();
            if (job.context && !(job.cancel && *job.cancel))
                job.done(image);
        },
        Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(
        this,
        [this, generation, first, last, sizes = std::move(sizes)]() {
            if (generation != m_generation)
                return; // sizes of the document replaced since
            for (int page = first; page <= last && page < m_pageSizes.size(); ++page)
                m_pageSizes[page] = sizes.at(page - first);
            emit pageSizesRead(first, last);
        },
        Qt::QueuedConnection);
    return true;
}

QRect PdfTileRenderer::fromKeptRect(const Tile &tile) const
{
    // The part of the kept drawing that holds the tile, in its own pixels.
    if (tile.page != m_kept.page || m_kept.image.isNull())
        return {};
    if (tile.mayScale && m_kept.rect == QRect(QPoint(0, 0), m_kept.pageSize)
        && uprightPage(tile).width() <= m_kept.pageSize.width())
        return QRect(QPoint(0, 0), m_kept.pageSize);
    const QRect clip = uprightClip(tile);
    if (tile.mayScale || uprightPage(tile) != m_kept.pageSize || !m_kept.rect.contains(clip))
        return {};
    return clip.translated(-m_kept.rect.topLeft());
}

QImage PdfTileRenderer::fromKept(const Tile &tile) const
{
    const QRect part = fromKeptRect(tile);
    if (part.isEmpty())
        return {};
    const int turns = PageTurn::normalized(tile.quarterTurns);
    const QImage upright = tile.mayScale
        ? m_kept.image.scaled(uprightPage(tile), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        : m_kept.image.copy(part);
    return turns == 0 ? upright : upright.transformed(QTransform().rotate(90.0 * turns));
}

QImage PdfTileRenderer::drawUpright(int page, const QSize &uprightPage, const QRect &rect)
{
    ++m_drawings;
    const QSize size = rect.size();
    // Qt 6.4 scales a clipped drawing by (clip width - 1) / image width (and the same for the
    // height): a clip one pixel larger than the image draws the part at exactly the page's scale.
    // Keyed on the running Qt: another one is taken to draw the clip as asked.
    static const bool clipOneShort = QLibraryInfo::version().normalized() >= QVersionNumber(6, 4)
        && QLibraryInfo::version() < QVersionNumber(6, 5);
    QPdfDocumentRenderOptions options;
    if (rect != QRect(QPoint(0, 0), uprightPage)) {
        options.setScaledSize(uprightPage);
        options.setScaledClipRect(QRect(rect.topLeft(), clipOneShort ? size + QSize(1, 1) : size));
    }
    QImage drawn = m_document->render(page, size, options);
    if (drawn.size() != size || !drawn.hasAlphaChannel() || drawn.depth() != 32) {
        QImage result(size, QImage::Format_RGB32);
        result.fill(Qt::white);
        QPainter(&result).drawImage(0, 0, drawn);
        return result;
    }
    // White laid under the drawing in place (the same pixels as the drawing laid over white): a
    // drawing of three rows of tiles at three times a desktop width is tens of megabytes, and a
    // second picture for it would double that.
    {
        QPainter painter(&drawn);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(drawn.rect(), Qt::white);
    }
    drawn.reinterpretAsFormat(QImage::Format_RGB32); // opaque now
    return drawn;
}

QImage PdfTileRenderer::draw(const Tile &tile)
{
    // Qt 6.4 ignores the rotation of a clipped drawing: the part is drawn upright, from the part of
    // the upright page under the turned clip, and then turned (by quarter turns, pixel for pixel).
    const int turns = PageTurn::normalized(tile.quarterTurns);
    const QImage upright = drawUpright(tile.page, uprightPage(tile), uprightClip(tile));
    return turns == 0 ? upright : upright.transformed(QTransform().rotate(90.0 * turns));
}
