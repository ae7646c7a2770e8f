#pragma once
// File download cache of the document viewer: documents are fetched once (HttpClient::get) and
// kept in an HTTP disk cache in the app's cache folder, unless the store marks them "no-store".
// The viewer reads a document from memory, so nothing else of it is written to disk.
//
// Kept copies are personal data: their folder is owner-only (0700) with owner-only files (0600),
// a copy is kept for a day at most and all of them together take at most kMaxKeptBytes (the
// oldest go first); signing out removes every one of them (clear).

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace DocumentDownloadCache {

// A working day of looking up the same contracts again without a new download; after that the
// store is asked anew.
constexpr qint64 kKeepSeconds = 24 * 3600;
// Room for a few dozen generated contracts, and for the largest document the app takes in.
constexpr qint64 kMaxKeptBytes = 128 * 1024 * 1024;

// Fetches `address` (from the kept copies when they hold a fresh one) and runs `done` with the
// document's bytes, or an empty array when the document could not be had. `done` runs only while
// `context` exists; a fetch whose context is destroyed is given up.
void fetch(const QString &address, QObject *context, std::function<void(const QByteArray &document)> done);

// The folder of the kept copies (<cache folder>/documents).
QString folder();

// Removes every kept copy (a sign-out), and what earlier versions of the app left beside them.
void clear();

// Tests: other bounds for the kept copies (0: the defaults).
void setLimits(qint64 maxKeptBytes, qint64 keepSeconds);

} // namespace DocumentDownloadCache
