#pragma once
// Text as people type it into a find field: letters without their accents and case, and every
// run of blanks and line breaks as one blank, so "peña" finds "PEÑA" and "cláusula décima" finds
// the two words on either side of a line break. Each folded character remembers the character
// of the original text it came from, so a match maps back to the page's own characters.

#include <QList>
#include <QString>

struct FoldedText
{
    QString text;
    QList<int> source; // for each character of `text`, its index in the original
};

namespace TextFolding {

FoldedText fold(const QString &text);
// The folded form of what the user typed, without blanks at either end.
QString foldQuery(const QString &query);

// Every match of `query` (folded, not empty) in `folded`: the first character of each in the
// original text and how many characters of the original it spans. Matches do not overlap.
struct Span
{
    int start = 0;
    int length = 0;
};
QList<Span> findAll(const FoldedText &folded, const QString &query);

} // namespace TextFolding
