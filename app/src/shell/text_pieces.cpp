#include "text_pieces.h"

#include <QTextBoundaryFinder>

namespace {

// Word pieces run between the starts and ends of words (a run of blanks is a piece of its own);
// graphemes and sentences between any two boundaries.
bool isPieceEdge(const QTextBoundaryFinder &finder, QAccessible::TextBoundaryType boundary)
{
    if (boundary == QAccessible::WordBoundary)
        return finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
    return finder.isAtBoundary();
}

// The piece that holds the character at `position` (0 <= position < size).
TextPieces::Piece containing(const QString &text, int position, QAccessible::TextBoundaryType boundary)
{
    const int size = int(text.size());
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary) {
        // A line keeps its line break.
        const int start = position > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), position - 1)) + 1 : 0;
        const int lineBreak = int(text.indexOf(QLatin1Char('\n'), position));
        return {start, lineBreak < 0 ? size : lineBreak + 1};
    }
    if (boundary == QAccessible::NoBoundary)
        return {0, size};
    const auto type = boundary == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
        : boundary == QAccessible::WordBoundary             ? QTextBoundaryFinder::Word
                                                            : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(type, text);
    // Every step moves the finder on and ends at the ends of the text (-1 past them).
    finder.setPosition(position);
    int start = 0;
    for (qsizetype at = position; at > 0; at = finder.toPreviousBoundary()) {
        if (finder.position() == at && isPieceEdge(finder, boundary)) {
            start = int(at);
            break;
        }
    }
    finder.setPosition(position);
    int end = size;
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < size; at = finder.toNextBoundary()) {
        if (isPieceEdge(finder, boundary)) {
            end = int(at);
            break;
        }
    }
    return {start, end};
}

bool inside(const QString &text, int offset)
{
    return !text.isEmpty() && offset >= 0 && offset <= text.size();
}

int resolved(const QString &text, int offset)
{
    return offset == -1 ? int(text.size()) : offset;
}

} // namespace

TextPieces::Piece TextPieces::at(const QString &text, int offset, QAccessible::TextBoundaryType boundary)
{
    offset = resolved(text, offset);
    if (!inside(text, offset))
        return {};
    const int size = int(text.size());
    if (offset == size && boundary == QAccessible::CharBoundary)
        return {size, size}; // no character after the last one
    return containing(text, offset < size ? offset : size - 1, boundary);
}

TextPieces::Piece TextPieces::before(const QString &text, int offset, QAccessible::TextBoundaryType boundary)
{
    offset = resolved(text, offset);
    if (!inside(text, offset))
        return {};
    const int start = offset < text.size() ? containing(text, offset, boundary).start : int(text.size());
    if (start == 0)
        return {0, 0};
    return containing(text, start - 1, boundary);
}

TextPieces::Piece TextPieces::after(const QString &text, int offset, QAccessible::TextBoundaryType boundary)
{
    offset = resolved(text, offset);
    if (!inside(text, offset))
        return {};
    const int size = int(text.size());
    const int end = offset < size ? containing(text, offset, boundary).end : size;
    if (end >= size)
        return {size, size};
    return containing(text, end, boundary);
}

QString TextPieces::cut(const QString &text, Piece piece, int *startOffset, int *endOffset)
{
    *startOffset = piece.start;
    *endOffset = piece.end;
    if (piece.start < 0)
        return QString();
    return text.mid(piece.start, piece.end - piece.start);
}
