#pragma once
// A document with known text at known places, for the viewer's find, copy and print tests.

#include "pdf_writer.h"

#include <QList>
#include <QString>

namespace KnownDocument {

// The second line of the first page.
extern const QString line;

// Five pages: an identity number and `line` (with PEÑA) on the first, "cláusula" and "décima"
// on either side of a line break on the second, nothing to find on the third, "peña" and "Peña"
// on the fourth, a scanned fifth without text; ZAFIRO on the second and the fourth.
QList<PdfPage> pages();

} // namespace KnownDocument
