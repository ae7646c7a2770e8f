#include "platform/log.h"

#include <windows.h>

namespace {

HANDLE g_log_file = INVALID_HANDLE_VALUE;
HANDLE g_log_mutex = nullptr;
// Set once the mutex was not granted within kLogMutexWaitMs: whoever holds it (another
// session's process that logs to the same path, or one that hangs) may hold it for good, so
// the rest of the run logs without it rather than wait that long for every line.
volatile LONG g_log_mutex_given_up = 0;

// A line takes well under a millisecond to write; a holder that keeps the mutex this long is
// not writing one.
constexpr DWORD kLogMutexWaitMs = 1000;

constexpr char kNullMessage[] = " ***NULL-POINTER-PLACEHOLDER***";

HANDLE open_for_append(const char* path) {
  // Sharing for writing lets several processes hold the same log open at once, and OPEN_ALWAYS
  // keeps the content of an existing file.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) SetFilePointer(file, 0, nullptr, FILE_END);
  return file;
}

void append_two(ByteBuffer* line, uint32_t a, const char* separator, uint32_t b) {
  buffer_append_uint(line, a);
  buffer_append_text(line, separator);
  buffer_append_uint(line, b);
}

// One "[routine] text" + value line in a 1024-byte message buffer.
template <typename Value>
void log_text_with(const char* text, int (*append)(ByteBuffer*, Value), Value value) {
  // The whole message is composed before log_write sees it, so text and value share one stamp and
  // one line.
  ByteBuffer* message = buffer_new(1024);
  if (!message) return;
  buffer_append_text(message, text);
  append(message, value);
  log_write(message);
  buffer_free(message);
}

// True when this thread owns the log mutex now (an abandoned one included: its owner ended
// in the middle of a line, and the mutex is ours).
bool lock_log() {
  if (!g_log_mutex || g_log_mutex_given_up) return false;
  const DWORD waited = WaitForSingleObject(g_log_mutex, kLogMutexWaitMs);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
  if (waited == WAIT_TIMEOUT) InterlockedExchange(&g_log_mutex_given_up, 1);
  return false;
}

}  // namespace

void log_open(const char* folder) {
  ByteBuffer* path = buffer_new(1024);
  ByteBuffer* name = buffer_new(1024);
  if (!path || !name || !buffer_append_text(path, folder ? folder : "") || !buffer_append_text(path, "\\") ||
      !buffer_append_text(path, kLogFileName)) {
    buffer_free(path);
    buffer_free(name);
    return;
  }
  // The mutex name derives from the first path even when the fallback file opens.
  buffer_append_text(name, "Global\\");
  buffer_append(name, path);
  // A kernel object name may hold a backslash only behind its namespace prefix, so the path is
  // rewritten: folder C:\app gives Global\C:/app/ and the file name. Index 6 is the backslash
  // after the six letters of "Global".
  buffer_replace_char(name, '\\', '/', 0, 1);
  name->data[6] = '\\';  // the "Global\" prefix keeps its backslash
  g_log_mutex = CreateMutexA(nullptr, FALSE, buffer_cstr(name));

  g_log_file = open_for_append(buffer_cstr(path));
  // When the fallback fails too, the handle stays invalid and log_write drops every line.
  if (g_log_file == INVALID_HANDLE_VALUE) g_log_file = open_for_append(kLogFallbackPath);
  buffer_free(path);
  buffer_free(name);
}

int __PrepareLogContent(ByteBuffer* line, const ByteBuffer* message) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  buffer_append_text(line, "[");
  // The stamp reads process:thread:year-month-day hour:minute:second.milliseconds, in local time.
  append_two(line, GetCurrentProcessId(), ":", GetCurrentThreadId());
  buffer_append_text(line, ":");
  append_two(line, now.wYear, "-", now.wMonth);
  buffer_append_text(line, "-");
  buffer_append_uint(line, now.wDay);
  buffer_append_text(line, " ");
  append_two(line, now.wHour, ":", now.wMinute);
  buffer_append_text(line, ":");
  append_two(line, now.wSecond, ".", now.wMilliseconds);
  buffer_append_text(line, "] ");
  int ok = message ? buffer_append(line, message) : buffer_append_text(line, kNullMessage);
  if (!ok) return 0;
  buffer_append_text(line, "\n");
  return 1;
}

void log_write(const ByteBuffer* message) {
  if (g_log_file == INVALID_HANDLE_VALUE) return;
  ByteBuffer* line = buffer_new(0);
  if (!line) return;
  if (!__PrepareLogContent(line, message)) {
    buffer_append_text(line, " Fatal Error, __PrepareLogContent failed, log size:");
    buffer_append_uint(line, message ? message->length : 0);
  }
  const bool locked = lock_log();
  SetFilePointer(g_log_file, 0, nullptr, FILE_END);
  DWORD written = 0;
  if (line->length > 0) WriteFile(g_log_file, line->data, line->length, &written, nullptr);
  if (locked) ReleaseMutex(g_log_mutex);
  buffer_free(line);
}

void log_close() {
  if (g_log_file != INVALID_HANDLE_VALUE) {
    FlushFileBuffers(g_log_file);
    CloseHandle(g_log_file);
    g_log_file = INVALID_HANDLE_VALUE;
  }
  if (g_log_mutex) {
    CloseHandle(g_log_mutex);
    g_log_mutex = nullptr;
  }
  g_log_mutex_given_up = 0;
}

void log_write_text(const char* text) { log_write_text_buffer(text, nullptr); }

void log_write_text_uint(const char* text, uint32_t value) { log_text_with(text, buffer_append_uint, value); }

void log_write_text_int(const char* text, int32_t value) { log_text_with(text, buffer_append_int, value); }

void log_write_text_buffer(const char* text, const ByteBuffer* tail) { log_text_with(text, buffer_append, tail); }
