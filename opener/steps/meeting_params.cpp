// Signed launch-parameter exchange: request on the module's runner thread,
// answer handling, signature check and installer address choice on the UI
// thread.
#include "steps/meeting_params.h"

#include <windows.h>
#include <wincrypt.h>

#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "platform/http_request.h"
#include "platform/log.h"
#include "platform/msg_queue.h"
#include "platform/system_probes.h"
#include "platform/trust_checks.h"
#include "steps/client_launch.h"
#include "steps/launch_params.h"

namespace {

constexpr char kLaunchPath[] = "conf/launch";
constexpr char kFormContentType[] =
    "Content-Type: application/x-www-form-urlencoded;charset=UTF-8";
constexpr char kPemHeader[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kPemFooter[] = "-----END PUBLIC KEY-----";
constexpr uint32_t kCodeBadAnswer = 1106;
constexpr uint32_t kCodeTlsOff = 1012;

// The one empty-answer retry of the process.
int g_empty_retry_used = 0;
// Processor tests: -1 until computed.
int g_is_arm64 = -1;
int g_is_64bit = -1;

int buffer_has_text(const ByteBuffer* b) { return b && b->length > 0; }

void buffer_replace(ByteBuffer** slot, ByteBuffer* value) {
  buffer_free(*slot);
  *slot = value;
}

ByteBuffer* copy_if_present(const ByteBuffer* b) {
  return b ? buffer_copy(b) : nullptr;
}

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
  auto* msg = static_cast<LaunchRequestMessage*>(
      heap_alloc_zero(sizeof(LaunchRequestMessage)));
  if (!msg) return nullptr;
  msg->id = kMsgLaunchRequest;
  msg->size = 0;
  // The release routine frees the copies too, so a message that cannot be
  // delivered (and is released by the queue) loses nothing to a leak.
  msg->release = free_request_message;
  int ok = 1;
  if (m->client_kind) {
    msg->client_kind = buffer_new_from(&m->client_kind, 1);
    ok &= msg->client_kind != nullptr;
  }
  const ByteBuffer* sources[] = {m->user_text, m->meeting_text, m->key_text,
                                 m->device_id, m->base_address};
  ByteBuffer** targets[] = {&msg->user_text, &msg->meeting_text,
                            &msg->key_text, &msg->device_id,
                            &msg->base_address};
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
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// application/x-www-form-urlencoded value: unreserved bytes as they are, a
// space as '+', every other byte as %XX. So a value cannot add fields.
int append_form_value(ByteBuffer* out, const ByteBuffer* value) {
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < value->length; ++i) {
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

// ---- answer parsing --------------------------------------------------------

int ends_with_domain(const ByteBuffer* value, const char* domain) {
  uint32_t dlen = cstr_length(domain);
  if (!value || dlen == 0) return 0;
  if (value->length == dlen && buffer_compare(value, domain, dlen) == 0) {
    return 1;
  }
  // The first occurrence of '.' + domain must end the value.
  for (uint32_t i = 0; i + dlen + 1 <= value->length; ++i) {
    if (value->data[i] != '.') continue;
    int match = 1;
    for (uint32_t j = 0; j < dlen && match; ++j) {
      match = value->data[i + 1 + j] == domain[j];
    }
    if (match) return i + 1 + dlen == value->length;
  }
  return 0;
}

const char* key_for_class(int domain_class) {
  switch (domain_class) {
    case 1: return kOpenerKeyDevelopment;
    case 2: return kOpenerKeyProduction;
    case 3: return kOpenerKeyGovernment;
    default: return nullptr;
  }
}

// Base64 body of a PEM block, CR and LF removed; none when the block is bad.
ByteBuffer* pem_body(const char* pem) {
  ByteBuffer text_view;
  ByteBuffer* text = buffer_view(pem, cstr_length(pem), &text_view);
  ByteBuffer header_view;
  ByteBuffer* header =
      buffer_view(kPemHeader, cstr_length(kPemHeader), &header_view);
  int start = buffer_find(text, header);
  if (start < 0 || (start > 0 && text->data[start - 1] != '\n')) {
    return nullptr;
  }
  uint32_t from = static_cast<uint32_t>(start) + header->length;
  ByteBuffer* body = buffer_new(text->length);
  if (!body) return nullptr;
  uint32_t footer_len = cstr_length(kPemFooter);
  for (uint32_t i = from; i < text->length; ++i) {
    ByteBuffer rest;
    buffer_view(text->data + i, text->length - i, &rest);
    if (buffer_compare(&rest, kPemFooter, footer_len) == 0) return body;
    char c = text->data[i];
    if (c == '\r' || c == '\n') continue;
    if (!buffer_append_bytes(body, &c, 1)) break;
  }
  buffer_free(body);
  return nullptr;
}

// Decodes standard base64 text; none on bad input.
ByteBuffer* base64_decode(const ByteBuffer* text) {
  if (!buffer_has_text(text)) return nullptr;
  DWORD room = text->length * 4 + 1;
  ByteBuffer* out = buffer_new(room);
  if (!out) return nullptr;
  if (!CryptStringToBinaryA(text->data, text->length, CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(out->data), &room, nullptr,
                            nullptr) ||
      room == 0) {
    buffer_free(out);
    return nullptr;
  }
  out->length = room;
  return out;
}

int verify_rsa_sha256(const ByteBuffer* der, const ByteBuffer* text,
                      ByteBuffer* signature) {
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD info_size = 0;
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  HCRYPTKEY key = 0;
  int ok = CryptDecodeObjectEx(
      X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
      reinterpret_cast<const BYTE*>(der->data), der->length,
      CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &info_size);
  ok = ok && CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES,
                                  CRYPT_VERIFYCONTEXT);
  ok = ok && CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
  ok = ok && CryptHashData(hash, reinterpret_cast<const BYTE*>(text->data),
                           text->length, 0);
  ok = ok && CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, info, &key);
  if (ok) {
    // CryptoAPI wants the signature little-endian.
    for (uint32_t i = 0, j = signature->length - 1; i < j; ++i, --j) {
      char t = signature->data[i];
      signature->data[i] = signature->data[j];
      signature->data[j] = t;
    }
    ok = CryptVerifySignatureA(hash,
                               reinterpret_cast<const BYTE*>(signature->data),
                               signature->length, key, nullptr, 0);
  }
  if (key) CryptDestroyKey(key);
  if (hash) CryptDestroyHash(hash);
  if (provider) CryptReleaseContext(provider, 0);
  if (info) LocalFree(info);
  return ok ? 1 : 0;
}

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
    if (out->length > 0) ok &= buffer_append_text(out, "&");
    ok &= buffer_append_text(out, "h.path=") && buffer_append(out, path);
  }
  if (!ok) {
    buffer_free(out);
    return nullptr;
  }
  return out;
}

int url_allowed(const ByteBuffer* url) {
  return buffer_has_text(url) && is_allowed_service_url(url);
}

void reset_module(MeetingParamInfo* m) {
  if (!m) return;
  buffer_replace(&m->response_body, nullptr);
  buffer_replace(&m->payload, nullptr);
  buffer_replace(&m->host_params, nullptr);
  m->response_status = -1;
}

void report(const MeetingParamInfo* m, ExchangeResult result, int code, MeetingParamAnswer* answer) {
  const ExchangeEvents* events = m != nullptr ? m->events : nullptr;
  if (events != nullptr && events->finished != nullptr) {
    events->finished(events->user_data, result, code, answer);
  }
}

// No usable answer: the launch record still gets the fallback query, with which an
// installed client can join; the stored answer is forgotten so that a Retry asks again.
void report_unanswered(MeetingParamInfo* m, int error) {
  store_launch_record(kLaunchRecordQuery, build_launch_query());
  reset_module(m);
  report(m, ExchangeResult::kUnanswered, error, nullptr);
}

int starts_with_nocase(const ByteBuffer* b, const char* prefix) {
  uint32_t n = cstr_length(prefix);
  if (!b || b->length < n) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    char c = b->data[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return 0;
  }
  return 1;
}

}  // namespace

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
    int ok = (body->length == 0 || buffer_append_text(body, "&")) &&
             buffer_append_text(body, f.key) && append_form_value(body, f.value);
    if (!ok) {
      buffer_free(body);
      return nullptr;
    }
  }
  return body;
}

void request_meeting_params(void) {
  MeetingParamInfo* m = mpi_module();
  if (!m) return;
  if ((buffer_has_text(m->response_body) && m->response_status == 200) ||
      m->request_in_flight) {
    return;
  }
  if (m->runner) {
    LaunchRequestMessage* msg = new_request_message(m);
    // A post that fails has already released the message.
    if (msg && runner_post(m->runner, reinterpret_cast<QueuedMessage*>(msg))) {
      m->request_in_flight = 1;
      return;
    }
  }
  if (m->response_routine) m->response_routine(nullptr, -1, -1);
}

void meeting_params_request_job(void* /*runner*/, QueuedMessage* message) {
  if (!message) return;
  if (message->id != kMsgLaunchRequest) {
    msg_release(message);
    return;
  }
  auto* msg = reinterpret_cast<LaunchRequestMessage*>(message);
  HttpResponse* response = nullptr;
  HttpRequest* request = build_launch_http_request(msg);
  if (request) {
    response = process_requst(request);
    request_free(request);
  }
  auto* result = static_cast<LaunchResultMessage*>(
      heap_alloc_zero(sizeof(LaunchResultMessage)));
  if (result) {
    result->id = kMsgLaunchResult;
    result->response = response;
    if (!msg_sink_main()) {
      // Nobody can take it: do not lose the response with the record.
      response_free(response);
      heap_free(result);
    } else {
      post_message(nullptr, reinterpret_cast<QueuedMessage*>(result));
    }
  } else {
    response_free(response);
  }
  msg_release(message);
}

void meeting_params_on_result(void* user_data, QueuedMessage* message) {
  if (!message) return;
  auto* m = static_cast<MeetingParamInfo*>(user_data);
  auto* result = reinterpret_cast<LaunchResultMessage*>(message);
  HttpResponse* response =
      message->id == kMsgLaunchResult ? result->response : nullptr;
  if (!m || !m->response_routine) {
    response_free(response);
    msg_release(message);
    return;
  }
  m->request_in_flight = 0;
  if (!response) {
    m->response_routine(nullptr, -1, -1);
  } else {
    m->response_status = static_cast<int>(response->status_code);
    if (buffer_has_text(response->body)) {
      buffer_replace(&m->response_body, response->body);
      response->body = nullptr;
    }
    int error = static_cast<int>(response->error_code);
    if (error != 0 && !is_tls11_and_12_enabled()) error = kCodeTlsOff;
    ByteBuffer* body = copy_if_present(m->response_body);
    m->response_routine(body, m->response_status, error);
    buffer_free(body);
  }
  response_free(response);
  msg_release(message);
}

// ---- response --------------------------------------------------------------

void handle_meeting_param_response(const ByteBuffer* body, int status,
                                   int error) {
  MeetingParamInfo* m = mpi_module();
  if (status == -1 || status == 404) {
    report_unanswered(m, error);
    return;
  }
  if (!buffer_has_text(body)) {
    if (!g_empty_retry_used) {
      g_empty_retry_used = 1;
      request_meeting_params();
      return;
    }
    report_unanswered(m, error);
    return;
  }
  MeetingParamAnswer answer = {};
  if (!parse_meeting_param_response(body, &answer)) {
    reset_module(m);
    report(m, ExchangeResult::kRefused, kCodeBadAnswer, nullptr);
    return;
  }
  if (m) {
    buffer_replace(&m->payload, answer.payload);
    buffer_replace(&m->host_params, answer.host_params);
  } else {
    buffer_free(answer.payload);
    buffer_free(answer.host_params);
  }
  answer.payload = answer.host_params = nullptr;
  store_launch_record(kLaunchRecordQuery, build_launch_query());
  report(m, ExchangeResult::kAccepted, 0, &answer);
  meeting_param_answer_free(&answer);
}

void meeting_params_forget_answer(void) { reset_module(mpi_module()); }

ByteBuffer* meeting_lookup_value(const ByteBuffer* list, const char* key,
                                 int decode) {
  if (!list || !key) return nullptr;
  ByteBuffer key_view;
  buffer_view(key, cstr_length(key), &key_view);
  int at = buffer_find(list, &key_view);
  if (at < 0) return nullptr;
  uint32_t from = static_cast<uint32_t>(at) + key_view.length;
  uint32_t to = from;
  while (to < list->length && list->data[to] != '&') ++to;
  ByteBuffer raw;
  buffer_view(list->data + from, to - from, &raw);
  if (decode) return percent_decode(&raw);
  return buffer_new_from(raw.data, raw.length);
}

void meeting_param_answer_free(MeetingParamAnswer* answer) {
  if (!answer) return;
  buffer_free(answer->payload);
  buffer_free(answer->host_params);
  buffer_free(answer->installer_url);
  buffer_free(answer->package_url);
  buffer_free(answer->runtime_url);
  *answer = MeetingParamAnswer{};
}

int meeting_select_installer_urls(const ByteBuffer* header, int arm64,
                                  int x64, MeetingParamAnswer* out) {
  if (!out) return 0;
  if (arm64) {
    out->installer_url = meeting_lookup_value(header, "wiexe_arm64=", 1);
    out->package_url = meeting_lookup_value(header, "wimsi_arm64=", 1);
  } else {
    out->installer_url = meeting_lookup_value(header, "wiexe=", 1);
    out->package_url = meeting_lookup_value(header, "wimsi=", 1);
  }
  out->runtime_url = meeting_lookup_value(header, "vcred=", 1);
  if (!arm64 && x64) {
    ByteBuffer* exe = meeting_lookup_value(header, "wiexe_x64=", 1);
    ByteBuffer* msi = meeting_lookup_value(header, "wimsi_x64=", 1);
    if (url_allowed(exe) && url_allowed(msi)) {
      buffer_replace(&out->installer_url, exe);
      buffer_replace(&out->package_url, msi);
    } else {
      buffer_free(exe);
      buffer_free(msi);
    }
  }
  return url_allowed(out->installer_url) && url_allowed(out->package_url) &&
         url_allowed(out->runtime_url);
}

int parse_meeting_param_response(const ByteBuffer* body,
                                 MeetingParamAnswer* out) {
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
      out->payload = payload;
      payload = nullptr;
    }
    out->host_params = build_host_params(domain, path);
    ok = meeting_select_installer_urls(header, is_arm64_machine(),
                                       is_64bit_windows(), out);
  }
  if (!ok) meeting_param_answer_free(out);
  buffer_free(header);
  buffer_free(payload);
  buffer_free(signature);
  buffer_free(domain);
  buffer_free(path);
  return ok;
}

int meeting_domain_class(const ByteBuffer* domain) {
  if (!buffer_has_text(domain)) return 0;
  if (ends_with_domain(domain, kOpenerDomainDevelopment) ||
      ends_with_domain(domain, kOpenerDomainDevGovernment)) {
    return 1;
  }
  for (const char* d : kOpenerProductionDomains) {
    if (ends_with_domain(domain, d)) return 2;
  }
  if (ends_with_domain(domain, kOpenerDomainGovernment) ||
      ends_with_domain(domain, kOpenerDomainGovernmentDev)) {
    return 3;
  }
  return 0;
}

int checkSignature(const ByteBuffer* header, const ByteBuffer* domain,
                   const ByteBuffer* payload, const ByteBuffer* signature) {
  if (!header || !domain || !signature) return 0;
  const char* pem = key_for_class(meeting_domain_class(domain));
  if (!pem) return 0;
  ByteBuffer* key_text = pem_body(pem);
  ByteBuffer* der = base64_decode(key_text);
  ByteBuffer* signed_text = buffer_copy(header);
  int ok = der && signed_text && buffer_append_text(signed_text, ".") &&
           buffer_append(signed_text, payload);
  ByteBuffer* raw_signature = ok ? base64_decode(signature) : nullptr;
  ok = ok && raw_signature && verify_rsa_sha256(der, signed_text, raw_signature);
  buffer_free(raw_signature);
  buffer_free(signed_text);
  buffer_free(der);
  buffer_free(key_text);
  return ok;
}

ByteBuffer* build_launch_query(void) {
  const MeetingParamInfo* m = mpi_module();
  if (!m) return nullptr;
  int has_host = buffer_has_text(m->host_params);
  if (!buffer_has_text(m->payload) && m->client_kind != 'm') {
    return has_host ? buffer_copy(m->host_params) : nullptr;
  }
  ByteBuffer* query = buffer_new(256);
  if (!query) return nullptr;
  int ok = !has_host || (buffer_append(query, m->host_params) &&
                         buffer_append_text(query, "&"));
  if (buffer_has_text(m->payload)) {
    ok = ok && buffer_append(query, m->payload);
  } else {
    ok = ok && buffer_append_text(query, "action=join&confno=");
  }
  if (!ok) {
    buffer_free(query);
    return nullptr;
  }
  return query;
}

ByteBuffer* meeting_web_client_link(void) {
  const MeetingParamInfo* m = mpi_module();
  if (!m || m->response_status != 200 || !buffer_has_text(m->response_body)) {
    return nullptr;
  }
  ByteBuffer* link = meeting_lookup_value(m->response_body, "&wc=", 1);
  int ok = (starts_with_nocase(link, "http://") ||
            starts_with_nocase(link, "https://")) &&
           is_allowed_service_url(link);
  // The link goes to the shell as a target: no blanks, controls or quotes.
  for (uint32_t i = 0; ok && i < link->length; ++i) {
    unsigned char c = static_cast<unsigned char>(link->data[i]);
    ok = c > 0x20 && c != 0x7f && c != '"';
  }
  if (!ok) {
    buffer_free(link);
    return nullptr;
  }
  return link;
}

int is_arm64_machine(void) {
  if (g_is_arm64 >= 0) return g_is_arm64;
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  auto fn = reinterpret_cast<IsWow64Process2Fn>(
      reinterpret_cast<void*>(resolve_system_export("IsWow64Process2")));
  USHORT process_machine = 0;
  USHORT native_machine = 0;
  g_is_arm64 = fn && fn(GetCurrentProcess(), &process_machine, &native_machine) &&
               (native_machine & 0xAA64) == 0xAA64;
  return g_is_arm64;
}

int is_64bit_windows(void) {
  if (g_is_64bit >= 0) return g_is_64bit;
  using GetSystemWow64DirectoryFn = UINT(WINAPI*)(LPSTR, UINT);
  auto fn = reinterpret_cast<GetSystemWow64DirectoryFn>(
      reinterpret_cast<void*>(resolve_system_export("GetSystemWow64DirectoryA")));
  char folder[260];
  g_is_64bit = fn && fn(folder, sizeof(folder)) != 0;
  return g_is_64bit;
}
