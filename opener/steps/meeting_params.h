// Signed launch-parameter exchange with the meeting service.
//
// The opener POSTs its file-name parameters to "<base>conf/launch" on the exchange's own
// request runner, then verifies the answer's RSA signature on the UI thread, picks the
// installer addresses for this processor (the installer step's choice) and reports the outcome
// through the event routines it was started with. It stores no launch record and decides
// nothing that follows: that is the caller's.
#pragma once

#include <stdint.h>

#include "steps/installer.h"
#include "steps/launch_params.h"

struct ByteBuffer;
struct HttpResponse;
struct QueuedMessage;
struct RequestRunner;

// The two message ids of the exchange, chosen by the caller: the request posted to the
// exchange's runner and the result posted back to the main queue (registered there).
struct ExchangeMessages {
  uint32_t request;
  uint32_t result;
};

// Request message. Every text is a copy owned by the message.
struct LaunchRequestMessage {
  uint32_t id;                          // ExchangeMessages::request
  uint32_t size;                        // 0
  void (*release)(QueuedMessage* msg);  // frees the record and its copies
  ByteBuffer* client_kind;
  ByteBuffer* user_text;
  ByteBuffer* meeting_text;
  ByteBuffer* key_text;
  ByteBuffer* device_id;
  ByteBuffer* base_address;
};

// Response message, posted to the main queue by the runner thread. It owns the response until
// the result handler takes it; released undelivered, it frees the response with it.
struct LaunchResultMessage {
  uint32_t id;    // ExchangeMessages::result
  uint32_t size;  // 0
  void (*release)(QueuedMessage* msg);
  HttpResponse* response;  // none when building the request failed
};

// What a verified answer carries; every buffer is owned by its holder (none when absent).
struct MeetingParamAnswer {
  ByteBuffer* payload;      // none when empty
  ByteBuffer* host_params;  // "h.domain=...&h.path=..." or none
  ByteBuffer* web_link;     // the body's "&wc=" value, percent-decoded, not checked
  InstallerUrls urls;
};

// Outcome of one exchange.
enum class ExchangeResult : int {
  kAccepted,    // a verified answer
  kUnanswered,  // no answer, or status 404 (code: the request's error code, -1 without a response)
  kEmpty,       // an answer without a body, and none stored from before (code: its error code)
  kRefused,     // the answer failed its checks (code 1106); the stored answer is forgotten
};

struct ExchangeReport {
  ExchangeResult result;
  int code;
  char client_kind;            // of the file name's parameters: 'm' or 's'
  MeetingParamAnswer* answer;  // kAccepted only; the routine may take its buffers (setting them to none)
};

// Event routines of the exchange.
struct ExchangeEvents {
  void* user_data;
  void (*finished)(void* user_data, ExchangeReport* report);
};

// Response routine of the module: (response body or none, HTTP status, error code). The body
// belongs to the caller.
typedef void (*MeetingParamResponseRoutine)(const ByteBuffer* body, int status, int error);

// The exchange: one per process, from init_mpi_module to mpi_module_destroy.
struct MeetingParamModule {
  MeetingParamInfo* params;                      // the file name's parameters
  const ExchangeEvents* events;                  // must outlive the module
  MeetingParamResponseRoutine response_routine;  // handle_meeting_param_response
  RequestRunner* runner;                         // the exchange's request runner
  int request_in_flight;                         // set while a request message is on its way
  ByteBuffer* response_body;                     // last non-empty response body, or none
  int response_status;                           // HTTP status of the last response; -1 after a reset
};

// The process's module, or none before init_mpi_module / after mpi_module_destroy.
MeetingParamModule* mpi_module(void);

// Reads the parameters from the program's own file name, creates the request runner and
// registers the result handler for messages->result; the exchange reports to `events`. A
// stale file or an unusable name fails. A second call logs and succeeds without doing anything.
bool init_mpi_module(const ExchangeEvents* events, const ExchangeMessages* messages);

// Unregisters the result handler, stops the runner (a request in flight is left at once),
// frees the module. Safe to call without a module.
void mpi_module_destroy(void);

// Forgets the stored answer (body, status), so that the next request_meeting_params asks again.
void meeting_params_forget_answer(void);

// Asks the service for a new answer unless a 200 answer is stored or a request is in flight.
// Without a runner (or memory) the response routine runs at once with status and error -1.
void request_meeting_params(void);

// Job handler of the module's request runner (runner thread): handles the request message,
// ignores other ids, and releases the message.
void meeting_params_request_job(void* runner, QueuedMessage* msg);

// Handler registered for the result message on the main queue (user data: the module).
void meeting_params_on_result(void* user_data, QueuedMessage* msg);

// The module's response routine (body or none, HTTP status, error code): reports the outcome.
// The body stays with the caller.
void handle_meeting_param_response(const ByteBuffer* body, int status, int error);

// Verifies and parses a response body. 1 on success (out filled), else 0 with every output none.
int parse_meeting_param_response(const ByteBuffer* body, MeetingParamAnswer* out);
void meeting_param_answer_free(MeetingParamAnswer* answer);

// RSA/SHA-256 check of "header.payload" with the key of the domain's class.
int checkSignature(const ByteBuffer* header, const ByteBuffer* domain, const ByteBuffer* payload,
                   const ByteBuffer* signature);

// Form body "c=..&m=..&u=..&k=..&deviceId=.." of the present fields; values are form-encoded
// (unreserved bytes travel unchanged).
ByteBuffer* build_launch_form_body(const LaunchRequestMessage* msg);
