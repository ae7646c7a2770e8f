/*
 * Copies a text to a buffer in one pass from left to right, putting a byte count in place of each
 * value that follows "--url=" or "_k". At each position the URL argument is tried first, then the
 * piece, and otherwise a single byte is copied. A failed append ends the pass with 0 and leaves
 * what was already written in the buffer.
 */
#include "platform/log_masking.h"

#include "platform/byte_buffer.h"

namespace {

constexpr char kMaskedPiece[] = "_k";
constexpr char kUrlArgument[] = "--url=";

bool starts_with(const char* text, const char* prefix) {
  while (*prefix != 0 && *text == *prefix) {
    ++text;
    ++prefix;
  }
  return *prefix == 0;
}

bool ends_with_exe(const char* text, uint32_t length) {
  if (length < 4) return false;
  const char* tail = text + length - 4;
  // Setting bit 0x20 turns ASCII capitals into small letters, so ".EXE" matches as well.
  return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

bool is_piece_end(char c) { return c == 0 || c == '_' || c == '"' || c == ' ' || c == '\\'; }

bool append_mask(ByteBuffer* out, uint32_t length) {
  return buffer_append_text(out, "<") && buffer_append_uint(out, length) && buffer_append_text(out, " bytes>");
}

}  // namespace

int startup_append_masked(ByteBuffer* out, const char* text) {
  if (out == nullptr || text == nullptr) return 0;
  const uint32_t url_length = sizeof(kUrlArgument) - 1;
  uint32_t i = 0;
  while (text[i] != 0) {
    // A prefix test at each position: a search of the whole rest here made long texts quadratic.
    if (starts_with(text + i, kUrlArgument)) {
      // The closing quote is not consumed: --url=abc" x becomes --url=<3 bytes>" x, with the quote
      // copied on the next turn.
      uint32_t end = i + url_length;
      while (text[end] != 0 && text[end] != '"') ++end;
      if (!buffer_append_text(out, kUrlArgument) || !append_mask(out, end - i - url_length)) return 0;
      i = end;
      continue;
    }
    if (text[i] == kMaskedPiece[0] && text[i + 1] == kMaskedPiece[1]) {
      // For a_k1234.exe the scan stops at the terminator with 8 bytes, the ".exe" is given back,
      // and the result is a_k<4 bytes>.exe. At least four bytes must be there to give back, so end
      // never falls below i + 2 and the loop always advances.
      uint32_t end = i + 2;
      while (!is_piece_end(text[end])) ++end;
      // The last piece of a file name ends before its ".exe".
      if (text[end] != '_' && ends_with_exe(text + i + 2, end - i - 2)) end -= 4;
      if (!buffer_append_text(out, kMaskedPiece) || !append_mask(out, end - i - 2)) return 0;
      i = end;
      continue;
    }
    if (!buffer_append_bytes(out, text + i, 1)) return 0;
    ++i;
  }
  return 1;
}
