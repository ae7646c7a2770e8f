// What a screen reader asks a text field, over any text (lone surrogates, marks without a
// letter, runs of blanks and line breaks) at any offset and for any kind of piece: every answer
// comes (no query loops), lies inside the text and holds the offset's own piece in order: the
// piece before ends where the piece at the offset starts, the piece after starts where it ends.

#include "fuzz_support.h"

#include "text_pieces.h"

#include <cstring>

namespace {

void expectInside(const QString &text, TextPieces::Piece piece)
{
    if (piece.start == -1 && piece.end == -1)
        return;
    FUZZ_CHECK(piece.start >= 0 && piece.start <= piece.end && piece.end <= text.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Two bytes of offset (a few past each end included) and one of boundary, then the text.
    if (size < 3)
        return 0;
    std::int16_t rawOffset = 0;
    std::memcpy(&rawOffset, data, sizeof rawOffset);
    const auto boundary = QAccessible::TextBoundaryType(data[2] % 6); // Char ... NoBoundary
    const QString text = fuzzsupport::textsOf(data + 3, size - 3, 1).at(0);
    const int offset = rawOffset % (int(text.size()) + 4) - 2;

    const TextPieces::Piece at = TextPieces::at(text, offset, boundary);
    const TextPieces::Piece before = TextPieces::before(text, offset, boundary);
    const TextPieces::Piece after = TextPieces::after(text, offset, boundary);
    expectInside(text, at);
    expectInside(text, before);
    expectInside(text, after);
    const int resolved = offset == -1 ? int(text.size()) : offset;
    const bool inside = !text.isEmpty() && resolved >= 0 && resolved <= text.size();
    FUZZ_CHECK(inside == (at.start >= 0));
    if (inside && resolved < text.size()) {
        FUZZ_CHECK(at.start <= resolved && resolved < at.end);
        FUZZ_CHECK(before.end == at.start);
        FUZZ_CHECK(after.start == at.end);
    }
    int start = 0;
    int end = 0;
    FUZZ_CHECK(TextPieces::cut(text, at, &start, &end).size() == (at.start < 0 ? 0 : at.end - at.start));
    return 0;
}
