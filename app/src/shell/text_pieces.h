#pragma once

#include <QAccessible>
#include <QString>

// The characters, words, sentences and lines of a plain text, as an assistive tool asks for them
// around an offset (the caret, as the user types). Written for single-line fields, which Qt Quick
// serves without a text document: Qt 6.4's generic answer for them never returns for a word or a
// sentence at the end of the text.
//
// The piece "at" an offset is the one that holds the character there; at the end of the text it
// is the last piece (the word the caret follows), so a screen reader reads what was just typed.
// The piece "before" ends where the piece at the offset starts; the piece "after" starts where it
// ends (at the end of the text: the last piece before, nothing after). An offset of -1 means the
// end of the text; any other offset outside the text, and an empty text, give nothing, with both
// offsets -1.
namespace TextPieces {

struct Piece
{
    int start = -1;
    int end = -1;
};

Piece at(const QString &text, int offset, QAccessible::TextBoundaryType boundary);
Piece before(const QString &text, int offset, QAccessible::TextBoundaryType boundary);
Piece after(const QString &text, int offset, QAccessible::TextBoundaryType boundary);

// The text of the piece, its offsets stored in *startOffset and *endOffset.
QString cut(const QString &text, Piece piece, int *startOffset, int *endOffset);

} // namespace TextPieces
