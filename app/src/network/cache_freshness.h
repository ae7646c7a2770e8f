#pragma once
// How long a kept answer of the document store may be shown without asking the store again, read
// from the answer's own headers as an HTTP cache reads them (RFC 9111): "max-age" (less the
// "Age" the answer already had), otherwise "Expires" against the answer's "Date". An answer with
// neither, or marked "no-cache" (or "Pragma: no-cache" without a Cache-Control), is stale at once:
// it is kept only to be revalidated, with its validators ("ETag", "Last-Modified"), the next time
// it is wanted. No lifetime is guessed from anything else: a replaced contract must show.

#include "http_answer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace CacheFreshness {

// False when the answer says "no-store": it never reaches the disk.
bool mayStore(const HttpAnswer &answer);

// The moment until which the answer, received at `receivedAt`, is fresh; `receivedAt` itself (or
// earlier) when it has to be revalidated before any use.
QDateTime freshUntil(const HttpAnswer &answer, const QDateTime &receivedAt);

// The validators of the answer ("ETag", "Last-Modified"), as they were sent; empty when it has none.
QList<QNetworkReply::RawHeaderPair> validators(const HttpAnswer &answer);

// The conditional request headers ("If-None-Match", "If-Modified-Since") for kept validators.
QList<QNetworkReply::RawHeaderPair> conditionalHeaders(const QList<QNetworkReply::RawHeaderPair> &validators);

// An HTTP date (the IMF-fixdate senders use, and the two obsolete forms receivers take) in UTC;
// an invalid QDateTime for anything else.
QDateTime parseHttpDate(const QByteArray &text);

} // namespace CacheFreshness
