// Launch parameters carried in the opener's own file name, the meeting-parameter
// module that holds them for the launch-parameter exchange, and the per-user
// single-instance lock.
#pragma once

#include <windows.h>

#include <cstdint>

struct ByteBuffer;
struct MeetingParamRecord;  // core/meeting_params.h

// Parses the file name, applies the defaults, creates the request runner, registers
// the response handler (message 206) and attaches the record as the process's module
// (mpi_module(), released by mpi_module_release at the worker's teardown).
// Returns true on success.
bool init_mpi_module();

// New text: percent-decoded copy of `text` (no '+' to space). Null on a missing input
// or on allocation failure.
ByteBuffer* percent_decode(const ByteBuffer* text);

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
bool mpi_parse_path(MeetingParamRecord* info, const char* path, uint32_t length);

// Applies one key piece (letter + value bytes) to the record.
void mpi_apply_key(MeetingParamRecord* info, char key, const char* value, uint32_t length);

// Freshness rule on calendar fields (UTC): true when a file written at `file` is stale at `now`.
bool mpi_is_stale_time(const SYSTEMTIME* file, const SYSTEMTIME* now);

// Frees every text of a record and the record itself (no runner or handler work).
void mpi_record_free(MeetingParamRecord* info);

// Freshness rule on a file's last-write time; a file that cannot be read counts as fresh.
bool mpi_file_is_stale(const char* path);

// Builds "Global\QOpener." + user + ".launcher"; null on failure.
ByteBuffer* single_instance_lock_name();
