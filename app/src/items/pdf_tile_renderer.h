#pragma once
// A document and the worker thread that draws parts of its pages (PdfPageItem asks for the tiles
// it shows). Drawing a page costs tens to hundreds of milliseconds, far more than a frame, so no
// page is ever drawn on the UI thread: pinching and scrolling stay smooth while tiles come in.
//
// The renderer owns the document and the bytes it reads from, and outlives every drawing: its
// destructor drops the tiles still waiting and waits for the one being drawn, so the document is
// never destroyed under the worker. (Qt's PDF library draws one page at a time for the whole
// process, so one worker is all the drawing gets.)
//
// Each drawing loads its page anew and decodes its pictures again: for a scanned page, a photograph
// of a few megapixels, that decoding is most of what a drawing costs, whatever part of the page it
// draws. So in a document of such pages (told by their weight: kBandedPageBytes on average) the
// worker draws the tiles of a page asked together in one drawing (the whole page when its picture
// fits kKeptBytes, else the band around the tiles asked, within kKeptBytes), keeps that drawing,
// and cuts tiles from it, the ones asked now and the ones of the same page asked next, until a tile
// outside it comes (see takeTiles, drawTiles). A page of text costs its pixels alone, and a large
// drawing costs more than its tiles (its memory is new to the process, and it is cut after): there
// each tile is drawn on its own.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QBuffer;
class QPdfDocument;

class PdfTileRenderer : public QObject
{
    Q_OBJECT
    // Tiles drawn so far (tests and benchmarks watch it).
    Q_PROPERTY(int tilesRendered READ tilesRendered NOTIFY tileRendered)

public:
    // One part of a page to draw: `clip` in the pixels of the whole page drawn at `pageSize`, both
    // as the page shows after `quarterTurns` clockwise quarter turns.
    struct Tile
    {
        int page = 0;
        QSize pageSize;
        QRect clip;
        int quarterTurns = 0;
        // A small picture of the whole page (shown under the tiles until they come): it may be
        // scaled down from a larger drawing of the whole page that the renderer keeps.
        bool mayScale = false;
    };
    // The most a kept drawing holds: a whole page up to about twice a desktop width (2560x3621
    // pixels), three rows of tiles at three times it. Far under the viewer's memory goal at 3x.
    static constexpr qint64 kKeptBytes = qint64(48) << 20;
    // Bytes of the file per page from which its pages are taken for scans (a page scanned at 300 dpi
    // weighs a megabyte or more; one of text, with its share of the fonts, a few kilobytes).
    static constexpr qint64 kBandedPageBytes = qint64(128) << 10;
    // Set when the tile is no longer wanted; a tile still waiting is then never drawn.
    using Cancel = std::shared_ptr<std::atomic_bool>;

    explicit PdfTileRenderer(QObject *parent = nullptr);
    ~PdfTileRenderer() override;

    // Reads the document from `bytes` (kept in memory, never written to disk). False when it is
    // no readable document with pages. Only the first page's size is read here: the others are
    // read on the worker when it has no tile to draw (pageSizesRead), since reading them all takes
    // a UI-thread moment that grows with the page count.
    bool load(const QByteArray &bytes);
    int pageCount() const { return int(m_pageSizes.size()); }
    // Size of the page in points (the first page's while the page's own is not read yet, which is
    // right for the usual document of pages of one size); empty for a page that does not exist.
    QSizeF pageSize(int page) const;

    // Draws the tile on the worker and hands the opaque image (white where the page is empty) to
    // `done` on the UI thread, while `context` exists and `cancel` is not set.
    void render(const Tile &tile, const Cancel &cancel, QObject *context, std::function<void(const QImage &)> done);

    // Runs `work` on the worker with the document, in the order asked, whenever no tile is waiting
    // (tiles are what the user waits to see; a piece of work should take a few milliseconds, so a
    // tile asked for meanwhile does not wait long). Text searches and selections go here, so the UI
    // thread never waits on the document (Qt's PDF library serves one caller at a time, and a
    // drawing holds it for a long moment). `work` hands its result back to the UI thread itself
    // (QMetaObject::invokeMethod on an object of that thread). Skipped once `cancel` is set; dropped
    // when another document is loaded.
    void runOnWorker(const Cancel &cancel, std::function<void(QPdfDocument &)> work);

    int tilesRendered() const { return m_tilesRendered; }
    // Drawings the worker asked of the document so far, and the bytes of the drawing it keeps now
    // (tests and benchmarks; readable from any thread).
    int drawings() const { return m_drawings; }
    qint64 keptBytes() const { return m_keptBytes; }

signals:
    void tileRendered();
    // The sizes of the pages `first` to `last` are read.
    void pageSizesRead(int first, int last);

private:
    struct Job
    {
        Tile tile;
        Cancel cancel;
        QPointer<QObject> context;
        std::function<void(const QImage &)> done;
    };

    struct Work
    {
        Cancel cancel;
        std::function<void(QPdfDocument &)> run;
    };

    // A drawing of part of a page (`rect`), upright, in the pixels of the page drawn at `pageSize`.
    struct Kept
    {
        int page = -1;
        QSize pageSize;
        QRect rect;
        QImage image;
    };

    // Drops what the worker has still to do and waits for what it is doing.
    void stopWorker();
    // Starts the worker unless it is draining already (called with m_lock held).
    void wakeWorker();
    // The same, once this thread is back in its event loop: the tiles it asks meanwhile (all the
    // tiles of a view's pass) wait together, to be drawn together (called with m_lock held).
    void wakeWorkerSoon();
    // Worker (m_lock held): takes the first tile waiting and the ones that one drawing can serve
    // with it.
    std::vector<Job> takeTiles();
    // Worker: draws `jobs` (from takeTiles) and hands them back.
    void drawTiles(std::vector<Job> &jobs, int generation);
    void handBack(Job &&job, QImage image, int generation);
    // Worker: draws the waiting tiles one after another, and reads page sizes between them, until
    // nothing is left.
    void drain();
    // Worker: reads the sizes of the next pages; false when all are read.
    bool readSomeSizes();
    // Worker: the part `rect` of the upright page, opaque; drawn whole when it is the whole page.
    QImage drawUpright(int page, const QSize &uprightPage, const QRect &rect);
    QImage draw(const Tile &tile);
    // Worker: `tile` cut from (or, for a small picture, scaled from) the kept drawing; null when
    // that drawing does not hold it.
    QImage fromKept(const Tile &tile) const;
    // The part of the kept drawing that holds `tile`, in the drawing's pixels; empty when none.
    QRect fromKeptRect(const Tile &tile) const;

    QPdfDocument *m_document;
    QBuffer *m_source;
    QList<QSizeF> m_pageSizes;
    int m_tilesRendered = 0;
    std::atomic_int m_drawings = 0;
    std::atomic<qint64> m_keptBytes = 0;
    // Both touched by the worker alone (and by load while the worker is stopped).
    Kept m_kept;
    bool m_banded = false; // the document's pages are drawn in bands

    QMutex m_lock; // guards what follows but the worker
    std::deque<Job> m_jobs;
    std::deque<Work> m_work; // taken between tiles, one at a time
    bool m_draining = false;
    bool m_wakePosted = false;
    int m_nextSize = 0; // the first page whose size the worker has still to read
    int m_sizeCount = 0;
    // Counts the documents loaded: what the worker hands back for an earlier one is dropped.
    int m_generation = 0;
    QThreadPool m_worker; // declared last: it is stopped before anything above goes
};
