#pragma once
// File download cache of the document viewer: documents are fetched (HttpClient::get) and kept in
// an HTTP disk cache in the app's cache folder, unless the store marks them "no-store". A kept copy
// is shown without asking the store only while it is fresh by its own answer's headers; otherwise
// the store is asked with its validators, and a 304 lets the copy serve again (CacheFreshness).
// The viewer reads a document from memory, so nothing else of it is written to disk.
//
// The tap on a result row checks the document through this cache (check), and the viewer it opens
// shows the very bytes that check received (fetch): one tap, one download.
//
// Kept copies are personal data: their folder is owner-only (0700) with owner-only files (0600),
// a copy is kept for a day at most and all of them together take at most kMaxKeptBytes (the
// oldest go first); signing out removes every one of them (clear).

#include "http_answer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;

#include <functional>

namespace DocumentDownloadCache {

// A working day of looking up the same contracts again without a new download; after that the
// store is asked anew.
constexpr qint64 kKeepSeconds = 24 * 3600;
// Room for a few dozen generated contracts, and for the largest document the app takes in.
constexpr qint64 kMaxKeptBytes = 128 * 1024 * 1024;

// The availability check of a tap: the store's answer for `address`, a fresh kept copy or a kept
// copy the store confirmed (304) coming back as a 200 with the copy's bytes. What a 200 brought is
// held in memory for the next fetch of the same address. Returns the request on the wire, nullptr
// when a kept copy answered. `done` runs only while `context` exists.
QNetworkReply *check(const QString &address, QObject *context, std::function<void(const HttpAnswer &answer)> done);

// The viewer's fetch: what the last check of `address` received when that check was for it (an
// empty array when that answer was cut off), otherwise as a check would have it. `done` gets the
// document's bytes, or an empty array when the document could not be had. `done` runs only while
// `context` exists; a fetch whose context is destroyed is given up.
void fetch(const QString &address, QObject *context, std::function<void(const QByteArray &document)> done);

// The folder of the kept copies (<cache folder>/documents).
QString folder();

// Applies the age and size bounds to the kept copies now (at start).
void tidyNow();

// Removes every kept copy (a sign-out), and what earlier versions of the app left beside them.
void clear();

// Tests: other bounds for the kept copies (0: the defaults).
void setLimits(qint64 maxKeptBytes, qint64 keepSeconds);

} // namespace DocumentDownloadCache
