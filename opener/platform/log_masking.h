// Masking of secrets in log lines: launch texts and command lines carry meeting keys.
#pragma once

#include <stdint.h>

struct ByteBuffer;

// Appends `text` to `out` with every secret masked: the value of a "k" file-name piece
// and everything behind "--url=" up to the next double quote (or the end) are written
// as "<N bytes>". Returns 1 on success.
int startup_append_masked(ByteBuffer* out, const char* text);
