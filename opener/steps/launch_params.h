// Launch parameters carried in the opener's own file name, the meeting-parameter
// module that holds them for the launch-parameter exchange, and the per-user
// single-instance lock.
#pragma once

#include <windows.h>

#include <cstdint>

struct ByteBuffer;
struct ExchangeEvents;  // steps/meeting_params.h
struct RequestRunner;

// Response routine of the module: (response body or none, HTTP status, error code).
// The body belongs to the caller.
typedef void (*MeetingParamResponseRoutine)(const ByteBuffer* body, int status, int error);

// Meeting-parameter record: one per process, created by init_mpi_module and owned by
// the join flow until its teardown (mpi_module_destroy). Texts are heap ByteBuffers or null.
struct MeetingParamInfo {
  ByteBuffer* key_text;       // k value (at most 16 bytes) or null
  ByteBuffer* device_id;      // "deviceId" of the request; nothing fills it, stays null
  ByteBuffer* base_address;   // service base address, always ending with '/'
  ByteBuffer* meeting_text;   // m value or null
  ByteBuffer* user_text;      // u value or null
  char client_kind;           // 'm' or 's' (0 until parsed)
  ByteBuffer* payload;        // signed payload accepted by the exchange, or null
  ByteBuffer* host_params;    // "h.domain=...&h.path=..." or null
  MeetingParamResponseRoutine response_routine;  // handle_meeting_param_response
  RequestRunner* runner;      // request runner of the exchange
  int request_in_flight;      // set while a request message is on its way
  ByteBuffer* response_body;  // last non-empty response body, or null
  int response_status;        // HTTP status of the last response; -1 after a reset
  const ExchangeEvents* events;  // where the exchange reports its outcome, or null
};

// The process's module, or null before init_mpi_module / after mpi_module_destroy.
MeetingParamInfo* mpi_module();

// Parses the file name, applies the defaults, creates the request runner and registers
// the response handler (message 206); the exchange reports its outcomes to `events`
// (which must outlive the module). Returns true on success.
bool init_mpi_module(const ExchangeEvents* events = nullptr);

// Worker teardown of the module: unregisters 206, destroys the runner, frees the texts
// and the record. Safe to call without a module.
void mpi_module_destroy();

// Frees every text of a record and the record itself (no runner or handler work).
void mpi_record_free(MeetingParamInfo* info);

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
bool mpi_parse_path(MeetingParamInfo* info, const char* path, uint32_t length);

// Applies one key piece (letter + value bytes) to the record.
void mpi_apply_key(MeetingParamInfo* info, char key, const char* value, uint32_t length);

// Freshness rule on calendar fields (UTC): true when a file written at `file` is stale at `now`.
bool mpi_is_stale_time(const SYSTEMTIME* file, const SYSTEMTIME* now);

// Freshness rule on a file's last-write time; a file that cannot be read counts as fresh.
bool mpi_file_is_stale(const char* path);

// Builds "Global\QOpener." + user + ".launcher"; null on failure.
ByteBuffer* single_instance_lock_name();
