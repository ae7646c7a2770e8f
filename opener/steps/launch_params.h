// Launch parameters carried in the opener's own file name, the text rules of those parameters
// and of the service's answers (percent decoding, key lookup), and the per-user
// single-instance lock. The exchange that sends the parameters is steps/meeting_params.h.
#pragma once

#include <windows.h>

#include <cstdint>

struct ByteBuffer;

// The parameters read from the file name. Texts are heap ByteBuffers or null.
struct MeetingParamInfo {
  ByteBuffer* key_text;      // k value (at most 16 bytes) or null
  ByteBuffer* device_id;     // "deviceId" of the request; nothing fills it, stays null
  ByteBuffer* base_address;  // service base address, always ending with '/'
  ByteBuffer* meeting_text;  // m value or null
  ByteBuffer* user_text;     // u value or null
  char client_kind;          // 'm' or 's' (0 until parsed)
};

// Reads the running program's own path and, unless the file is stale, parses its file name
// into `info` (init_mpi_module's reading of the parameters). False when the path cannot be
// read, the file is stale or the name cannot be parsed.
bool mpi_read_own_file_name(MeetingParamInfo* info);

// Frees every text of a record and the record itself.
void mpi_record_free(MeetingParamInfo* info);

// New text: percent-decoded copy of `text` (no '+' to space). Null on a missing input
// or on allocation failure.
ByteBuffer* percent_decode(const ByteBuffer* text);

// Key lookup rule of the service's '&'-separated lists: the text after the first occurrence of
// `key` (with its '=') up to the next '&' or the end. Returns a new buffer, or none when the key
// does not occur. With `decode` the value is percent-decoded.
ByteBuffer* meeting_lookup_value(const ByteBuffer* list, const char* key, int decode);

// Maps every byte found in the private host alphabet to the allowed host character at
// the same position; other bytes stay. Changes the text in place.
void unscramble_host(ByteBuffer* text);

// True when this process is the only opener of the desktop user (named mutex
// "Global\QOpener.<user>.launcher", kept open for the life of the process).
bool acquire_single_instance_lock();

// --- pieces of init_mpi_module, exposed for tests -------------------------------

// Parses the file name behind the last backslash of `path` into `info` (keys c d f k m u,
// defaults c=m and d=s afterwards). False when the path has no backslash or a default
// cannot be applied.
bool mpi_parse_path(MeetingParamInfo* info, const char* path, uint32_t length);

// Applies one key piece (letter + value bytes) to the record.
void mpi_apply_key(MeetingParamInfo* info, char key, const char* value, uint32_t length);

// Freshness rule on calendar fields (UTC): true when a file written at `file` is stale at `now`.
bool mpi_is_stale_time(const SYSTEMTIME* file, const SYSTEMTIME* now);

// Freshness rule on a file's last-write time; a file that cannot be read counts as fresh.
bool mpi_file_is_stale(const char* path);

// Builds "Global\QOpener." + user + ".launcher"; null on failure.
ByteBuffer* single_instance_lock_name();
