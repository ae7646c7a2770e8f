// Signed launch-parameter exchange: its lifecycle (runner, result handler, in-flight flag,
// stored answer), the request on the module's runner thread, and the answer's checks on the
// UI thread.
#include "steps/meeting_params.h"

#include <windows.h>

#include "platform/byte_buffer.h"
#include "platform/http_request.h"
#include "platform/log.h"
#include "platform/msg_queue.h"
#include "platform/signature.h"
#include "platform/system_probes.h"

namespace {

constexpr char kLaunchPath[] = "conf/launch";
constexpr char kFormContentType[] = "Content-Type: application/x-www-form-urlencoded;charset=UTF-8";
constexpr int kCodeBadAnswer = 1106;

// Non-null only between a successful init_mpi_module and mpi_module_destroy. It is set last and
// cleared before the teardown, so a module found here has its parameters and its runner.
MeetingParamModule* g_module = nullptr;
// Set before the runner exists and never changed while it lives, so its thread may read them.
ExchangeMessages g_messages = {};

ByteBuffer* copy_if_present(const ByteBuffer* b) { return b ? buffer_copy(b) : nullptr; }

// ---- request side ----------------------------------------------------------

void free_request_message(QueuedMessage* message) {
  auto* msg = reinterpret_cast<LaunchRequestMessage*>(message);
  if (!msg) return;
  buffer_free(msg->client_kind);
  buffer_free(msg->user_text);
  buffer_free(msg->meeting_text);
  buffer_free(msg->key_text);
  buffer_free(msg->device_id);
  buffer_free(msg->base_address);
  heap_free(msg);
}

LaunchRequestMessage* new_request_message(const MeetingParamInfo* m) {
  if (!m) return nullptr;
  auto* msg = static_cast<LaunchRequestMessage*>(heap_alloc_zero(sizeof(LaunchRequestMessage)));
  if (!msg) return nullptr;
  msg->id = g_messages.request;
  msg->size = 0;
  // The release routine frees the copies too, so a message that cannot be
  // delivered (and is released by the queue) loses nothing to a leak.
  msg->release = free_request_message;
  int ok = 1;
  if (m->client_kind) {
    msg->client_kind = buffer_new_from(&m->client_kind, 1);
    ok &= msg->client_kind != nullptr;
  }
  const ByteBuffer* sources[] = {m->user_text, m->meeting_text, m->key_text, m->device_id, m->base_address};
  ByteBuffer** targets[] = {&msg->user_text, &msg->meeting_text, &msg->key_text, &msg->device_id, &msg->base_address};
  for (int i = 0; i < 5; ++i) {
    if (!sources[i]) continue;
    *targets[i] = buffer_copy(sources[i]);
    ok &= *targets[i] != nullptr;
  }
  if (!ok) {
    free_request_message(reinterpret_cast<QueuedMessage*>(msg));
    return nullptr;
  }
  return msg;
}

int is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// application/x-www-form-urlencoded value: unreserved bytes as they are, a
// space as '+', every other byte as %XX. So a value cannot add fields.
int append_form_value(ByteBuffer* out, const ByteBuffer* value) {
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < value->length; ++i) {
    // Unsigned, because a byte such as 0xC3 would be negative as a signed char and c >> 4 would
    // then index before kHex. Here it gives "%C3", and '&' (0x26) gives "%26".
    unsigned char c = static_cast<unsigned char>(value->data[i]);
    char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    int ok;
    if (is_unreserved(c)) {
      ok = buffer_append_bytes(out, &value->data[i], 1);
    } else if (c == ' ') {
      ok = buffer_append_bytes(out, "+", 1);
    } else {
      ok = buffer_append_bytes(out, esc, 3);
    }
    if (!ok) return 0;
  }
  return 1;
}

HttpRequest* build_launch_http_request(const LaunchRequestMessage* msg) {
  HttpRequest* request = request_new();
  if (!request) return nullptr;
  // Without a base address the request has no URL: process_requst reports it.
  if (buffer_has_text(msg->base_address)) {
    request->url = buffer_copy(msg->base_address);
    if (!request->url || !buffer_append_text(request->url, kLaunchPath)) {
      request_free(request);
      return nullptr;
    }
  }
  request->method = kHttpMethodPost;
  request->body = build_launch_form_body(msg);
  if (!request->body || !request_add_header(request, kFormContentType)) {
    request_free(request);
    return nullptr;
  }
  return request;
}

void release_result(QueuedMessage* message) {
  auto* result = reinterpret_cast<LaunchResultMessage*>(message);
  response_free(result->response);
  heap_free(result);
}

// Posts the response to the main queue; an undelivered message frees it.
void post_result(HttpResponse* response) {
  auto* result = static_cast<LaunchResultMessage*>(heap_alloc_zero(sizeof(LaunchResultMessage)));
  if (!result) {
    response_free(response);
    return;
  }
  result->id = g_messages.result;
  result->release = release_result;
  result->response = response;
  post_message(nullptr, reinterpret_cast<QueuedMessage*>(result));
}

// ---- answer parsing --------------------------------------------------------

// "h.domain=<domain>" and/or "h.path=<path>", '&' between them; none when
// both are empty.
ByteBuffer* build_host_params(const ByteBuffer* domain, const ByteBuffer* path) {
  if (!buffer_has_text(domain) && !buffer_has_text(path)) return nullptr;
  ByteBuffer* out = buffer_new(64);
  if (!out) return nullptr;
  int ok = 1;
  if (buffer_has_text(domain)) {
    ok &= buffer_append_text(out, "h.domain=") && buffer_append(out, domain);
  }
  if (buffer_has_text(path)) {
    // The separator depends on what is already in the buffer: domain "d" and path "p" give
    // "h.domain=d&h.path=p", the path alone gives "h.path=p".
    if (out->length > 0) ok &= buffer_append_text(out, "&");
    ok &= buffer_append_text(out, "h.path=") && buffer_append(out, path);
  }
  if (!ok) {
    buffer_free(out);
    return nullptr;
  }
  return out;
}

void reset_module(MeetingParamModule* m) {
  if (!m) return;
  buffer_replace(&m->response_body, nullptr);
  m->response_status = -1;
}

// Hands the outcome to the listener. The answer is lent for the length of the call:
// handle_meeting_param_response frees it right afterwards, so a listener must copy what it wants
// to keep. Without launch parameters the client kind falls back to 'm'.
void report(MeetingParamModule* m, ExchangeResult result, int code, MeetingParamAnswer* answer) {
  const ExchangeEvents* events = m ? m->events : nullptr;
  if (!events || !events->finished) return;
  ExchangeReport report = {result, code, m->params ? m->params->client_kind : 'm', answer};
  events->finished(events->user_data, &report);
}

void module_free(MeetingParamModule* m) {
  if (!m) return;
  mpi_record_free(m->params);
  buffer_free(m->response_body);
  heap_free(m);
}

}  // namespace

// ---- lifecycle -------------------------------------------------------------

MeetingParamModule* mpi_module(void) { return g_module; }

// The events structure is kept by pointer and must outlive the module, while the message ids are
// copied. A second call keeps the first module with its events and still returns true.
bool init_mpi_module(const ExchangeEvents* events, const ExchangeMessages* messages) {
  if (g_module) {
    log_write_text("init_mpi_module alreay has work thread running");
    return true;
  }
  if (!messages) return false;
  auto* m = static_cast<MeetingParamModule*>(heap_alloc_zero(sizeof(MeetingParamModule)));
  if (!m) return false;
  m->params = static_cast<MeetingParamInfo*>(heap_alloc_zero(sizeof(MeetingParamInfo)));
  m->response_status = -1;
  m->response_routine = handle_meeting_param_response;
  m->events = events;
  g_messages = *messages;
  // The runner is created only after the file name has been parsed, so a stale file or an unusable
  // name ends as a null runner and a failed start. The message ids must be in place by now, since
  // the runner's thread reads them.
  if (m->params && mpi_read_own_file_name(m->params)) m->runner = runner_create(meeting_params_request_job);
  if (!m->runner) {
    module_free(m);
    return false;
  }
  msg_handler_register(g_messages.result, m, meeting_params_on_result);
  g_module = m;
  return true;
}

void mpi_module_destroy(void) {
  MeetingParamModule* m = g_module;
  if (!m) return;
  // Unregistered first, so that a result still in the queue is not handed to a module that is
  // about to be freed.
  msg_handler_unregister(g_messages.result);
  g_module = nullptr;
  // The runner's thread reads nothing of the module (its request message carries copies), so
  // the module goes even when that thread had to be killed.
  runner_destroy(m->runner);
  module_free(m);
}

void meeting_params_forget_answer(void) { reset_module(g_module); }

// ---- request ---------------------------------------------------------------

ByteBuffer* build_launch_form_body(const LaunchRequestMessage* msg) {
  if (!msg) return nullptr;
  const struct {
    const char* key;
    const ByteBuffer* value;
  } fields[] = {{"c=", msg->client_kind},
                {"m=", msg->meeting_text},
                {"u=", msg->user_text},
                {"k=", msg->key_text},
                {"deviceId=", msg->device_id}};
  uint32_t room = 0;
  for (const auto& f : fields) {
    if (buffer_has_text(f.value)) room += f.value->length * 3 + 20;
  }
  ByteBuffer* body = buffer_new(room);
  if (!body) return nullptr;
  for (const auto& f : fields) {
    if (!buffer_has_text(f.value)) continue;
    int ok = (body->length == 0 || buffer_append_text(body, "&")) && buffer_append_text(body, f.key) &&
             append_form_value(body, f.value);
    if (!ok) {
      buffer_free(body);
      return nullptr;
    }
  }
  return body;
}

// A stored answer with status 200 or a pending request ends the call without a new report. When
// nothing can be posted, the response routine is called at once with -1, so the listener hears of
// the failure before this returns.
void request_meeting_params(void) {
  MeetingParamModule* m = g_module;
  if (!m) return;
  if ((buffer_has_text(m->response_body) && m->response_status == 200) || m->request_in_flight) return;
  if (m->runner) {
    LaunchRequestMessage* msg = new_request_message(m->params);
    // A post that fails has already released the message.
    if (msg && runner_post(m->runner, reinterpret_cast<QueuedMessage*>(msg))) {
      m->request_in_flight = 1;
      return;
    }
  }
  if (m->response_routine) m->response_routine(nullptr, -1, -1);
}

void meeting_params_request_job(void* user_data, QueuedMessage* message) {
  if (!message) return;
  auto* runner = static_cast<RequestRunner*>(user_data);
  if (message->id == g_messages.request) {
    HttpResponse* response = nullptr;
    HttpRequest* request = build_launch_http_request(reinterpret_cast<LaunchRequestMessage*>(message));
    if (request) {
      response = runner_run_request(runner, request);
      request_free(request);
    }
    // A runner being stopped reports nothing.
    if (runner_is_cancelled(runner))
      response_free(response);
    else
      post_result(response);
  }
  msg_release(message);
}

void meeting_params_on_result(void* user_data, QueuedMessage* message) {
  if (!message) return;
  auto* m = static_cast<MeetingParamModule*>(user_data);
  HttpResponse* response = nullptr;
  if (message->id == g_messages.result) {
    auto* result = reinterpret_cast<LaunchResultMessage*>(message);
    response = result->response;
    // Must be cleared before msg_release, because release_result would otherwise free the response
    // that is still needed below.
    result->response = nullptr;
  }
  msg_release(message);
  if (!m || !m->response_routine) {
    response_free(response);
    return;
  }
  m->request_in_flight = 0;
  if (!response) {
    m->response_routine(nullptr, -1, -1);
    return;
  }
  m->response_status = static_cast<int>(response->status_code);
  if (buffer_has_text(response->body)) {
    buffer_replace(&m->response_body, response->body);
    response->body = nullptr;
  }
  // The routine gets a copy because it may free the stored body while still running, as
  // reset_module does for a refused answer. The module is not touched again once the routine has
  // been called.
  ByteBuffer* body = copy_if_present(m->response_body);
  const int error = static_cast<int>(response->error_code);
  response_free(response);
  m->response_routine(body, m->response_status, error);
  buffer_free(body);
}

// ---- response --------------------------------------------------------------

void handle_meeting_param_response(const ByteBuffer* body, int status, int error) {
  MeetingParamModule* m = g_module;
  // A status of -1 stands for no response at all; 404 is reported the same way, even when it came
  // with a body.
  if (status == -1 || status == 404) {
    report(m, ExchangeResult::kUnanswered, error, nullptr);
    return;
  }
  if (!buffer_has_text(body)) {
    report(m, ExchangeResult::kEmpty, error, nullptr);
    return;
  }
  MeetingParamAnswer answer = {};
  if (!parse_meeting_param_response(body, &answer)) {
    // A refused body that arrived with status 200 would count as a stored answer and block later
    // requests, so it is forgotten before the listener is told.
    reset_module(m);
    report(m, ExchangeResult::kRefused, kCodeBadAnswer, nullptr);
    return;
  }
  report(m, ExchangeResult::kAccepted, 0, &answer);
  meeting_param_answer_free(&answer);
}

void meeting_param_answer_free(MeetingParamAnswer* answer) {
  if (!answer) return;
  buffer_free(answer->payload);
  buffer_free(answer->host_params);
  buffer_free(answer->web_link);
  installer_urls_free(&answer->urls);
  *answer = MeetingParamAnswer{};
}

// Unpacks two nested lists: the body is one, and its header value, once decoded, is another that
// holds the domain, the path and the installer addresses. The output is filled after the signature
// check has passed and emptied again when an address is refused, so a result of 0 leaves the
// caller nothing to free.
int parse_meeting_param_response(const ByteBuffer* body, MeetingParamAnswer* out) {
  if (!out) return 0;
  *out = MeetingParamAnswer{};
  ByteBuffer* header = meeting_lookup_value(body, "header=", 1);
  ByteBuffer* payload = meeting_lookup_value(body, "payload=", 1);
  ByteBuffer* signature = meeting_lookup_value(body, "signature=", 1);
  ByteBuffer* domain = meeting_lookup_value(header, "domain=", 1);
  ByteBuffer* path = meeting_lookup_value(header, "path=", 1);
  int ok = checkSignature(header, domain, payload, signature);
  if (!ok) {
    log_write_text("[parse_meeting_param_response] checkSignature error");
  } else {
    if (buffer_has_text(payload)) {
      // Moved, not copied: the null keeps the common buffer_free below from releasing text that
      // the answer now owns.
      out->payload = payload;
      payload = nullptr;
    }
    out->host_params = build_host_params(domain, path);
    // The leading '&' ties the match to the start of a field, so a longer key that ends in "wc="
    // is not taken for it. As the very first field of the body it would not be found.
    out->web_link = meeting_lookup_value(body, "&wc=", 1);
    ok = installer_select_urls(header, is_arm64_machine(), is_64bit_windows(), &out->urls);
  }
  if (!ok) meeting_param_answer_free(out);
  buffer_free(header);
  buffer_free(payload);
  buffer_free(signature);
  buffer_free(domain);
  buffer_free(path);
  return ok;
}

// The domain chooses the key, and as the caller reads it from the header, it is itself covered by
// the signature. The signed text is the decoded header, a '.' and the decoded payload: header
// "a=1" and payload "p" are checked as "a=1.p". The chain stops at the first failed append, so an
// incomplete text does not reach signature_verify.
int checkSignature(const ByteBuffer* header, const ByteBuffer* domain, const ByteBuffer* payload,
                   const ByteBuffer* signature) {
  if (!header || !domain || !signature) return 0;
  const char* pem = signature_key_pem(signature_key_class(domain));
  if (!pem) return 0;
  ByteBuffer* signed_text = buffer_copy(header);
  int ok = signed_text && buffer_append_text(signed_text, ".") && buffer_append(signed_text, payload) &&
           signature_verify(pem, signed_text, signature);
  buffer_free(signed_text);
  return ok;
}
