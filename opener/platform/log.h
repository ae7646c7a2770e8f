// The diagnostic log: one line per event appended to a file beside the program, shared by
// all threads and all opener processes logging to the same path under a named mutex.
#pragma once

#include <stdint.h>

#include "platform/byte_buffer.h"

// Fixed log file name and the fallback file (relative to the current directory).
inline constexpr char kLogFileName[] = "qopener_8a4800ea0a3f43f4bafd7706c1a4e7ee.log";
inline constexpr char kLogFallbackPath[] = ".\\debug.log";

void log_open(const char* folder);
void log_write(const ByteBuffer* message);  // the caller keeps and frees message
int __PrepareLogContent(ByteBuffer* line, const ByteBuffer* message);
void log_close();

// Conveniences for the usual "[routine] text" + number lines (one buffer of 1024 bytes).
void log_write_text(const char* text);
void log_write_text_uint(const char* text, uint32_t value);
void log_write_text_int(const char* text, int32_t value);
void log_write_text_buffer(const char* text, const ByteBuffer* tail);
