// Signed launch-parameter exchange with the meeting service.
//
// The opener POSTs its file-name parameters to "<base>conf/launch" on the
// module's own request runner, then verifies the answer's RSA signature on
// the UI thread, picks the installer addresses for this processor, stores the
// launch query and reports the outcome through the module's ExchangeEvents.
// What follows an outcome is the caller's decision.
#pragma once

#include <stdint.h>

#include "steps/launch_params.h"

struct ByteBuffer;
struct HttpResponse;
struct QueuedMessage;
struct RequestRunner;

enum : uint32_t {
  kMsgLaunchRequest = 205,  // msg_launch_request: UI thread -> module runner
  kMsgLaunchResult = 206,   // msg_launch_result: module runner -> main queue
};

// The meeting-parameter record (MeetingParamInfo, mpi_module) lives in
// launch_params.h: init_mpi_module creates it, creates its runner with
// meeting_params_request_job and registers meeting_params_on_result for 206.

// Request message (id 205). Every text is a copy owned by the message.
struct LaunchRequestMessage {
  uint32_t id;                         // 205
  uint32_t size;                       // 0
  void (*release)(QueuedMessage* msg); // frees the record and its copies
  ByteBuffer* client_kind;
  ByteBuffer* user_text;
  ByteBuffer* meeting_text;
  ByteBuffer* key_text;
  ByteBuffer* device_id;
  ByteBuffer* base_address;
};

// Response message (id 206), posted to the main queue by the runner thread.
struct LaunchResultMessage {
  uint32_t id;                         // 206
  uint32_t size;                       // 0
  void (*release)(QueuedMessage* msg); // none
  HttpResponse* response;              // none when building the request failed
};

// Outputs of parse_meeting_param_response; every buffer is owned by the
// caller (none on failure).
struct MeetingParamAnswer {
  ByteBuffer* payload;
  ByteBuffer* host_params;
  ByteBuffer* installer_url;  // program (wiexe*)
  ByteBuffer* package_url;    // package (wimsi*)
  ByteBuffer* runtime_url;    // vcred
};

// Outcome of one exchange.
enum class ExchangeResult : int {
  kAccepted,    // a verified answer: the launch query is stored, the installer addresses come along
  kUnanswered,  // no answer, 404 or empty twice: the fallback launch query is stored
  kRefused,     // the answer failed its checks (code 1106); the launch record is left alone
};

// Event routines of the exchange (given to init_mpi_module).
struct ExchangeEvents {
  void* user_data;
  // `answer` is set for kAccepted only; the routine may take its installer addresses over
  // (setting them to none). `code` is the error code of a failure.
  void (*finished)(void* user_data, ExchangeResult result, int code, MeetingParamAnswer* answer);
};

// Forgets the stored answer (body, payload, host parameters, status), so that the next
// request_meeting_params asks again.
void meeting_params_forget_answer(void);

// Asks the service for a new answer unless one is stored or in flight.
void request_meeting_params(void);

// Job handler of the module's request runner (runner thread): handles 205,
// ignores other ids, and releases the message.
void meeting_params_request_job(void* user_data, QueuedMessage* msg);

// Handler registered for 206 on the main queue (user data: the record).
void meeting_params_on_result(void* user_data, QueuedMessage* msg);

// The module's response routine (body or none, HTTP status, error code).
// The body stays with the caller.
void handle_meeting_param_response(const ByteBuffer* body, int status,
                                   int error);

// Verifies and parses a response body. 1 on success (out filled), else 0
// with every output none.
int parse_meeting_param_response(const ByteBuffer* body,
                                 MeetingParamAnswer* out);
void meeting_param_answer_free(MeetingParamAnswer* answer);

// Installer addresses by processor (the header's "wiexe*", "wimsi*" and
// "vcred=" values); 1 when all three pass the service allow-list.
int meeting_select_installer_urls(const ByteBuffer* header, int arm64,
                                  int x64, MeetingParamAnswer* out);

// RSA/SHA-256 check of "header.payload" with the key of the domain's class.
int checkSignature(const ByteBuffer* header, const ByteBuffer* domain,
                   const ByteBuffer* payload, const ByteBuffer* signature);

// Domain classes in test order: 1 development, 2 production, 3 government;
// 0 when the domain is in no class.
int meeting_domain_class(const ByteBuffer* domain);

// Key lookup rule: the text after the first occurrence of `key` (with its
// '=') up to the next '&' or the end. Returns a new buffer, or none when the
// key does not occur. With `decode` the value is percent-decoded.
ByteBuffer* meeting_lookup_value(const ByteBuffer* list, const char* key,
                                 int decode);

// Form body "c=..&m=..&u=..&k=..&deviceId=.." of the present fields; values
// are form-encoded (unreserved bytes travel unchanged).
ByteBuffer* build_launch_form_body(const LaunchRequestMessage* msg);

// Text after "://win.launch?" for the client, or none.
ByteBuffer* build_launch_query(void);

// The "wc=" web-client link of the stored answer, percent-decoded, only when
// it is an http or https address whose host passes the service allow-list.
// The signature does not cover it, so anything else is withheld (none).
ByteBuffer* meeting_web_client_link(void);

int is_arm64_machine(void);
int is_64bit_windows(void);
