#include "platform/http_request.h"

#include <opener_settings.h>

#include "platform/log.h"
#include "platform/trust_checks.h"

namespace {

// ---------------------------------------------------------------- WinINet binding

enum WininetEntry {
  kInternetCloseHandle,
  kInternetCrackUrlA,
  kInternetOpenA,
  kInternetConnectA,
  kHttpOpenRequestA,
  kHttpAddRequestHeadersA,
  kHttpSendRequestA,
  kInternetErrorDlg,
  kHttpQueryInfoA,
  kInternetReadFile,
  kInternetSetOptionA,
  // Stays last: it sizes both the name table and the pointer table.
  kWininetEntryCount,
};

constexpr const char* kWininetEntryNames[kWininetEntryCount] = {
    "InternetCloseHandle", "InternetCrackUrlA",      "InternetOpenA",      "InternetConnectA",
    "HttpOpenRequestA",    "HttpAddRequestHeadersA", "HttpSendRequestA",   "InternetErrorDlg",
    "HttpQueryInfoA",      "InternetReadFile",       "InternetSetOptionA",
};

HMODULE g_wininet = nullptr;
// Filled one slot at a time on first use. A null slot means not looked up yet or not found, and is
// looked up again at the next call.
FARPROC g_wininet_entries[kWininetEntryCount] = {};
// While set, qInternetErrorDlg calls this in place of WinINet's dialog; null brings the dialog
// back.
InternetErrorDlgFn g_error_dlg_override = nullptr;
// Set once WinINet may still run code of a request nobody waits for any more (a transfer that
// was left, or a runner thread that was terminated): WinINet then stays loaded.
volatile LONG g_wininet_busy_elsewhere = 0;

// Null when the library or the export cannot be had. The q-wrappers test for that and answer with
// a failure value, so callers need no separate check that WinINet is present.
template <typename Fn>
Fn wininet_entry(WininetEntry entry) {
  if (!wininet_load()) return nullptr;
  if (!g_wininet_entries[entry]) g_wininet_entries[entry] = GetProcAddress(g_wininet, kWininetEntryNames[entry]);
  return proc_as<Fn>(g_wininet_entries[entry]);
}

// ---------------------------------------------------------------- request state

constexpr DWORD kChunkSize = 16384;
constexpr DWORD kAssumedDownloadLength = 52428800;  // 50 MiB, progress only
constexpr DWORD kAssumedBodyLength = 1048576;       // 1 MiB
constexpr uint32_t kRequestIdWrap = 1073741824;     // 2^30
// The dialog only asks for credentials: certificate errors are never offered to be clicked through.
constexpr DWORD kErrorDlgFlags =
    FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
// How often the waiting thread looks at a transfer's progress and at its stop event.
constexpr DWORD kWatchTickMs = 250;

volatile LONG g_last_request_id = 0;
DWORD g_stall_limit_override_ms = 0;

DWORD stall_limit_ms() {
  return g_stall_limit_override_ms ? g_stall_limit_override_ms : kOpenerTransferStallSeconds * 1000u;
}

// One request runs synchronously on a transfer thread of its own, started by process_requst,
// while the calling thread watches it: the transfer ends by itself, or the caller leaves it
// (stop event, or no progress for the stall limit) and returns at once. WinINet's blocked calls
// cannot be interrupted under Wine, so a left transfer finishes whenever its call returns, on
// its own copies: nothing of the caller's request or response is touched after it was left.
//
// (WinINet's asynchronous mode is not used: it runs every connect, send and read on the
// process's thread pool, and the 32-bit program under emulated Wine loses blocking socket calls
// made on pool threads: a second connection never connected, or an answer that arrived was
// never returned. Threads of the program's own are not affected.)
//
// The transfer thread writes the file, calls the progress and cancel callbacks and notes its
// progress under `lock`; the watcher leaves the transfer under the same lock, closing and
// deleting the file itself, so once left no byte is written and no callback is made.
struct Transfer {
  volatile LONG refs;  // the watcher and the transfer thread
  CRITICAL_SECTION lock;
  HttpRequest* request;    // the transfer's own copy; the callbacks are the caller's
  HttpResponse* response;  // the transfer's own record
  HANDLE file;             // INVALID_HANDLE_VALUE when none; closed by whoever ends the transfer
  bool left;               // the watcher left the transfer
  bool in_dialog;          // a credential dialog is up: waiting for the user is not a stall
  bool status_read;        // the answer's head arrived
  DWORD last_progress;     // GetTickCount of the last step that moved the transfer
};

struct RequestState {
  HINTERNET internet;
  HINTERNET connection;
  HINTERNET request_handle;
  ByteBuffer* host;
  ByteBuffer* path;
  ByteBuffer* url;  // the address being requested (a redirect's target after a redirect)
  INTERNET_PORT port;
  bool secure;
  HttpRequest* request;
  HttpResponse* response;
  Transfer* transfer;
};

void transfer_release(Transfer* t) {
  if (!t || InterlockedDecrement(&t->refs) != 0) return;
  DeleteCriticalSection(&t->lock);
  request_free(t->request);
  response_free(t->response);
  heap_free(t);
}

// True when `text` begins with `lower` (lower case), ignoring the case of its letters.
bool starts_with_lower(const ByteBuffer* text, const char* lower) {
  uint32_t n = cstr_length(lower);
  if (!text || !text->data || text->length < n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    char c = text->data[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

void note_progress(Transfer* t) {
  EnterCriticalSection(&t->lock);
  t->last_progress = GetTickCount();
  LeaveCriticalSection(&t->lock);
}

void set_in_dialog(Transfer* t, bool in_dialog) {
  EnterCriticalSection(&t->lock);
  t->in_dialog = in_dialog;
  t->last_progress = GetTickCount();
  LeaveCriticalSection(&t->lock);
}

bool transfer_left(Transfer* t) {
  EnterCriticalSection(&t->lock);
  bool left = t->left;
  LeaveCriticalSection(&t->lock);
  return left;
}

// "[routine] text" + number, in one 1024-byte message.
void log_number_line(const char* text, uint32_t value) { log_write_text_uint(text, value); }

void set_error(RequestState* s, uint32_t code) { s->response->error_code = code; }

// The error is taken by the caller before anything else can change the last error.
int fail_with_error(RequestState* s, uint32_t code, const char* text, DWORD error) {
  set_error(s, code);
  log_number_line(text, error);
  return 0;
}

int fail_with_last_error(RequestState* s, uint32_t code, const char* text) {
  return fail_with_error(s, code, text, GetLastError());
}

void req_state_init(RequestState* s, Transfer* t) {
  mem_zero(s, sizeof *s);
  s->transfer = t;
  s->request = t->request;
  s->response = t->response;
  s->host = buffer_new(1024);
  s->path = buffer_new(1024);
  s->url = buffer_copy(t->request->url);
}

int req_state_crack_url(RequestState* s) {
  ByteBuffer* url = s->url;
  if (!url || buffer_compare(url, "file://", 7) == 0 || !s->host || !s->path) {
    set_error(s, kHttpErrorBadUrl);
    return 0;
  }
  char extra[2048];
  URL_COMPONENTSA parts;
  mem_zero(&parts, sizeof parts);
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = s->host->data;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = s->path->data;
  parts.dwUrlPathLength = 256;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof extra;
  if (!qInternetCrackUrlA(url->data, url->length, 0, &parts)) {
    set_error(s, kHttpErrorBadUrl);
    return 0;
  }
  s->host->length = parts.dwHostNameLength;
  s->port = parts.nPort;
  // TLS whenever the scheme asks for it, whatever the port; port 443 keeps TLS as well.
  s->secure = parts.nScheme == INTERNET_SCHEME_HTTPS || s->port == INTERNET_DEFAULT_HTTPS_PORT;
  s->path->length = parts.dwUrlPathLength;
  if (s->path->length == 0 && !buffer_append_text(s->path, "/")) {
    set_error(s, kHttpErrorBadUrl);
    return 0;
  }
  if (parts.dwExtraInfoLength > 0 && !buffer_append_bytes(s->path, extra, parts.dwExtraInfoLength)) {
    set_error(s, kHttpErrorBadUrl);
    return 0;
  }
  return 1;
}

// WinINet's own time-outs end a blocked call after the stall limit where WinINet honours them.
void set_wininet_timeouts(HINTERNET internet) {
  DWORD limit = stall_limit_ms();
  qInternetSetOptionA(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &limit, sizeof limit);
  qInternetSetOptionA(internet, INTERNET_OPTION_SEND_TIMEOUT, &limit, sizeof limit);
  qInternetSetOptionA(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &limit, sizeof limit);
}

int req_state_connect(RequestState* s) {
  if (!s->internet) {
    const char* agent_text = buffer_cstr(s->request->agent);
    s->internet =
        qInternetOpenA(agent_text ? agent_text : kDefaultUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!s->internet)
      return fail_with_last_error(s, kHttpErrorOpen, "[req_state_connect] InternetOpen API failed, error code: ");
    set_wininet_timeouts(s->internet);
  }
  s->connection = qInternetConnectA(s->internet, buffer_cstr(s->host), s->port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
  if (!s->connection)
    return fail_with_last_error(s, kHttpErrorConnect, "[req_state_connect] InternetConnect API failed, error code: ");
  return 1;
}

int req_state_open_file(RequestState* s) {
  if (!s->request->to_file || s->transfer->file != INVALID_HANDLE_VALUE) return 1;
  const char* path = buffer_cstr(s->request->local_path);
  HANDLE file = path ? CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr)
                     : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE)
    return fail_with_last_error(s, kHttpErrorLocalFile, "[req_state_open_file] CreateFile API failed, error code: ");
  EnterCriticalSection(&s->transfer->lock);
  if (s->transfer->left) {
    CloseHandle(file);  // nobody waits for this transfer any more
    DeleteFileA(path);
  } else {
    s->transfer->file = file;
  }
  LeaveCriticalSection(&s->transfer->lock);
  return 1;
}

int req_state_open_request(RequestState* s) {
  const char* verb = s->request->method == kHttpMethodPost ? "POST" : "GET";
  // Redirects are followed here, one checked hop at a time, never by WinINet on its own.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                INTERNET_FLAG_NO_AUTO_REDIRECT | s->request->extra_open_flags;
  if (s->secure) flags |= INTERNET_FLAG_SECURE;
  s->request_handle = qHttpOpenRequestA(s->connection, verb, buffer_cstr(s->path), "HTTP/1.1", "", nullptr, flags, 0);
  if (!s->request_handle)
    return fail_with_last_error(s, kHttpErrorOpenRequest,
                                "[req_state_open_request] HttpOpenRequest API failed, error code: %d");
  return req_state_open_file(s);
}

BOOL send_once(RequestState* s, bool with_body) {
  ByteBuffer* body = with_body ? s->request->body : nullptr;
  BOOL ok = qHttpSendRequestA(s->request_handle, nullptr, 0, body && body->length ? body->data : nullptr,
                              body ? body->length : 0);
  DWORD error = GetLastError();
  note_progress(s->transfer);
  SetLastError(error);
  return ok;
}

// The credential dialog of a 401 or 407 answer. The watcher does not count the time the user
// takes, and a stop leaves the transfer with its dialog up.
DWORD credential_dialog(RequestState* s, DWORD error) {
  set_in_dialog(s->transfer, true);
  DWORD answer = qInternetErrorDlg(GetDesktopWindow(), s->request_handle, error, kErrorDlgFlags, nullptr);
  set_in_dialog(s->transfer, false);
  return answer;
}

int req_state_send(RequestState* s) {
  HttpRequest* r = s->request;
  for (uint32_t i = 0; r->headers && i < r->header_count; ++i) {
    const char* line = buffer_cstr(r->headers[i]);
    if (line)
      qHttpAddRequestHeadersA(s->request_handle, line, static_cast<DWORD>(-1),
                              HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
  }
  // A failure that is not retried through the credential dialog is not sent again: the body
  // may be a POST that the server already received. Certificate errors end the request.
  while (!send_once(s, true)) {
    DWORD error = GetLastError();
    log_number_line("[req_state_send] HttpSendRequest API failed1, error code: ", error);
    if (error != ERROR_INTERNET_INCORRECT_PASSWORD || transfer_left(s->transfer) ||
        credential_dialog(s, error) != ERROR_SUCCESS)
      return fail_with_error(s, kHttpErrorSend, "[req_state_send] HttpSendRequest API failed, error code: ", error);
  }
  return 1;
}

// 0 when the query fails. That is no HTTP success status, so process_requst turns it into
// kHttpErrorStatus.
DWORD query_status(RequestState* s) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!qHttpQueryInfoA(s->request_handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
    status = 0;
  return status;
}

int req_state_read_status_code(RequestState* s) {
  DWORD status = query_status(s);
  log_number_line("[req_state_read_status_code] qHttpQueryInfo complete, status:", status);
  // A credential the server keeps refusing, answered without the user (a stored one), would
  // otherwise send the request again for ever.
  for (int round = 0; round < kAuthenticationRounds && !transfer_left(s->transfer) &&
                      (status == HTTP_STATUS_DENIED || status == HTTP_STATUS_PROXY_AUTH_REQ);
       ++round) {
    if (credential_dialog(s, ERROR_INTERNET_INCORRECT_PASSWORD) == ERROR_CANCELLED) break;
    send_once(s, false);
    status = query_status(s);
  }
  DWORD error = GetLastError();
  ByteBuffer* message = buffer_new(1024);
  buffer_append_text(message, "[req_state_read_status_code] qHttpQueryInfo complete, status:");
  buffer_append_uint(message, status);
  buffer_append_text(message, " Error: ");
  buffer_append_uint(message, error);
  log_write(message);
  buffer_free(message);
  s->response->status_code = status;
  EnterCriticalSection(&s->transfer->lock);
  s->transfer->status_read = true;
  LeaveCriticalSection(&s->transfer->lock);
  return 1;
}

// ---- redirects

bool is_redirect_status(DWORD status) {
  return status == HTTP_STATUS_MOVED || status == HTTP_STATUS_REDIRECT || status == HTTP_STATUS_REDIRECT_METHOD ||
         status == HTTP_STATUS_REDIRECT_KEEP_VERB || status == 308;
}

// The Location of the redirect answer, checked (http_checked_redirect).
ByteBuffer* redirect_target(RequestState* s) {
  char location[2048];
  DWORD size = sizeof location - 1;
  if (!qHttpQueryInfoA(s->request_handle, HTTP_QUERY_LOCATION, location, &size, nullptr) || size >= sizeof location)
    return nullptr;
  return http_checked_redirect(location, size, s->secure, s->host, s->port);
}

void close_request_handles(RequestState* s) {
  if (s->request_handle) qInternetCloseHandle(s->request_handle);
  if (s->connection) qInternetCloseHandle(s->connection);
  s->request_handle = nullptr;
  s->connection = nullptr;
}

// Runs the request from the connection on, following at most kRedirectHops checked redirects.
int req_state_exchange(RequestState* s) {
  for (int hop = 0;; ++hop) {
    if (!req_state_connect(s) || !req_state_open_request(s) || !req_state_send(s) || !req_state_read_status_code(s))
      return 0;
    if (!is_redirect_status(s->response->status_code)) return 1;
    ByteBuffer* target = redirect_target(s);
    if (hop >= kRedirectHops || !target) {
      log_write_text_buffer("[req_state_exchange] redirect not followed, to:", target);
      buffer_free(target);
      return 1;  // the redirect's status stands: 1010
    }
    log_write_text_buffer("[req_state_exchange] redirect to:", target);
    buffer_free(s->url);
    s->url = target;
    // A POST redirected by 301, 302 or 303 is fetched with GET, as browsers do.
    if (s->response->status_code != HTTP_STATUS_REDIRECT_KEEP_VERB && s->response->status_code != 308) {
      s->request->method = 0;
      buffer_free(s->request->body);
      s->request->body = nullptr;
    }
    close_request_handles(s);
    s->response->status_code = 0;
    if (!req_state_crack_url(s)) return 0;
  }
}

// ---- bodies

// Content length from the headers; 0 when the query fails (the error is left in *error).
DWORD query_content_length(RequestState* s, DWORD* error) {
  DWORD length = 0;
  DWORD size = sizeof length;
  *error = 0;
  if (!qHttpQueryInfoA(s->request_handle, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                       nullptr)) {
    *error = GetLastError();
    length = 0;
  }
  return length;
}

// Reads the next piece of the body into `chunk` (length 0 at the end). FALSE when the read failed.
// WinINet fills the whole chunk before it returns (or reaches the end), so the stall limit is
// counted per chunk: a body must move 16 KiB, or end, within the limit. (Asking first how much
// has arrived and reading only that would also let a trickle of bytes count, at 0.6 of the speed
// under Wine: not worth it for a body slower than 16 KiB a minute, which no package survives.)
BOOL read_chunk(RequestState* s, ByteBuffer* chunk) {
  DWORD got = 0;
  chunk->length = 0;
  BOOL ok = qInternetReadFile(s->request_handle, chunk->data, chunk->capacity, &got);
  DWORD error = GetLastError();
  if (ok) chunk->length = got < chunk->capacity ? got : chunk->capacity;
  note_progress(s->transfer);
  SetLastError(error);
  return ok;
}

// A 206 is a part of the file only when a Range header asked for one.
bool range_requested(const HttpRequest* r) {
  for (uint32_t i = 0; r->headers && i < r->header_count; ++i) {
    if (starts_with_lower(r->headers[i], "range:")) return true;
  }
  return false;
}

// Writes one chunk and reports it, unless the watcher left the transfer. 0: stop (error set).
int write_chunk(RequestState* s, const ByteBuffer* chunk, uint32_t total, DWORD length) {
  Transfer* t = s->transfer;
  HttpRequest* r = s->request;
  int go_on = 1;
  EnterCriticalSection(&t->lock);
  DWORD written = 0;
  if (t->left) {
    set_error(s, kHttpErrorCancelled);
    go_on = 0;
  } else if (!WriteFile(t->file, chunk->data, chunk->length, &written, nullptr) || written != chunk->length) {
    set_error(s, GetLastError() == ERROR_DISK_FULL ? kHttpErrorDiskFull : kHttpErrorWrite);
    go_on = 0;
  } else {
    if (r->progress_callback) r->progress_callback(r->callback_user_data, r->id, length, total + chunk->length);
    if (r->cancel_callback && r->cancel_callback(r->callback_user_data, r->id)) {
      set_error(s, kHttpErrorCancelled);
      go_on = 0;
    }
  }
  LeaveCriticalSection(&t->lock);
  return go_on;
}

void read_response_file(RequestState* s) {
  HttpResponse* response = s->response;
  DWORD ignored;
  DWORD announced = query_content_length(s, &ignored);
  DWORD length = announced ? announced : kAssumedDownloadLength;
  bool part = response->status_code == HTTP_STATUS_PARTIAL_CONTENT;
  uint32_t total = 0;
  ByteBuffer* chunk = buffer_new(kChunkSize);
  bool read_failed = false;
  if (!chunk || (part && !range_requested(s->request))) {
    // A part of the file that nobody asked for is not the file.
    set_error(s, kHttpErrorRead);
  } else {
    EnterCriticalSection(&s->transfer->lock);
    if (s->transfer->file != INVALID_HANDLE_VALUE) {
      SetFilePointer(s->transfer->file, 0, nullptr, part ? FILE_END : FILE_BEGIN);
      if (!part) SetEndOfFile(s->transfer->file);
    }
    LeaveCriticalSection(&s->transfer->lock);
    read_failed = !read_chunk(s, chunk);
    while (!read_failed && chunk->length > 0 && write_chunk(s, chunk, total, length)) {
      total += chunk->length;
      read_failed = !read_chunk(s, chunk);
    }
  }
  // Complete: the announced length, or WinINet's clean end of a chunked or unannounced body.
  if (response->error_code == 0 && (read_failed || total < announced)) set_error(s, kHttpErrorRead);
  buffer_free(chunk);
  ByteBuffer* message = buffer_new(1024);
  buffer_append_text(message, "[read_response_file] Status Code:");
  buffer_append_uint(message, response->status_code);
  buffer_append_text(message, ", content length: ");
  buffer_append_uint(message, length);
  buffer_append_text(message, ", total read: ");
  buffer_append_uint(message, total);
  buffer_append_text(message, ", error code: ");
  buffer_append_uint(message, response->error_code);
  log_write(message);
  buffer_free(message);
}

// Cookies a server sets are credentials: their values never reach the log. Each value of a
// "Set-Cookie" line is overwritten with '*' up to the end of its line.
void mask_cookie_values(ByteBuffer* headers) {
  static constexpr char kName[] = "set-cookie:";
  // `line` is the start of a header line. The loop compares the name there, ignoring ASCII case,
  // then walks to the line's end. "Set-Cookie: a=b" becomes "Set-Cookie: ***", with attributes
  // such as a path masked as well and the length unchanged.
  for (uint32_t line = 0; line < headers->length;) {
    uint32_t i = 0;
    while (kName[i] && line + i < headers->length) {
      char c = headers->data[line + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kName[i]) break;
      ++i;
    }
    uint32_t at = line + i;
    // True if the comparison reached the terminating zero, meaning the whole name including its
    // colon matched.
    bool cookie = kName[i] == 0;
    while (at < headers->length && headers->data[at] == ' ') ++at;
    for (; at < headers->length && headers->data[at] != '\r' && headers->data[at] != '\n'; ++at)
      if (cookie) headers->data[at] = '*';
    // Steps over one character, the '\r' or '\n'. After "\r\n" the next round starts on '\n',
    // finds an empty line and moves on to the real one.
    line = at + 1;
  }
}

void log_response_headers(RequestState* s) {
  DWORD size = 0;
  // The first call passes no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
  // leaving the needed size in `size`. Any other outcome means there is nothing to fetch.
  if (qHttpQueryInfoA(s->request_handle, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return;
  ByteBuffer* headers = buffer_new(size + 10);
  if (!headers) return;
  DWORD length = headers->capacity;
  if (qHttpQueryInfoA(s->request_handle, HTTP_QUERY_RAW_HEADERS_CRLF, headers->data, &length, nullptr)) {
    headers->length = length < headers->capacity ? length : headers->capacity;
    mask_cookie_values(headers);
    log_write_text("[log_response_content] header:");
    log_write(headers);
  }
  buffer_free(headers);
}

void log_response_content(RequestState* s) {
  HttpResponse* response = s->response;
  DWORD query_error = 0;
  DWORD length = query_content_length(s, &query_error);
  if (query_error != 0) {
    log_number_line("[read_response_content] API call qHttpQueryInfo failed, error: ", query_error);
    length = query_error == ERROR_HTTP_HEADER_NOT_FOUND ? kAssumedBodyLength : 0;
  }
  if (length == 0) return;
  ByteBuffer* body = buffer_new(length <= kAssumedBodyLength ? length + 32 : kChunkSize);
  if (!body) {
    ByteBuffer* message = buffer_new(256);
    buffer_append_text(message, "[log_response_content] cannot alloc buff, content leng:");
    buffer_append_uint(message, length);
    buffer_append_text(message, " , Status code: ");
    buffer_append_uint(message, response->status_code);
    log_write(message);
    buffer_free(message);
    return;
  }
  uint32_t total = 0;
  DWORD read_error = 0;
  ByteBuffer* chunk = buffer_new(kChunkSize);
  bool whole = chunk != nullptr;
  BOOL read_ok = TRUE;
  while (whole && (read_ok = read_chunk(s, chunk)) && chunk->length > 0) {
    // A body that does not fit in memory is not handed on cut short.
    whole = buffer_append(body, chunk) != 0;
    total += chunk->length;
  }
  if (!read_ok) read_error = GetLastError();
  buffer_free(chunk);
  bool unasked_part = response->status_code == HTTP_STATUS_PARTIAL_CONTENT && !range_requested(s->request);
  // Cut short, failed or a part nobody asked for: not an answer to read as a whole one.
  bool failed = !whole || !read_ok || (query_error == 0 && total < length) || unasked_part;
  if (failed && response->error_code == 0) set_error(s, kHttpErrorRead);
  if (failed && response->error_code == kHttpErrorRead) {
    buffer_free(body);
    body = nullptr;
  }
  response->body = body;
  ByteBuffer* message = buffer_new(1024);
  buffer_append_text(message, "[log_response_content] Content length (1048576 as unknown):");
  buffer_append_uint(message, length);
  buffer_append_text(message, " , Total read: ");
  buffer_append_uint(message, total);
  buffer_append_text(message, " , Error No: ");
  buffer_append_uint(message, read_error);
  buffer_append_text(message, " , Status code: ");
  buffer_append_uint(message, response->status_code);
  log_write(message);
  buffer_free(message);
  log_response_headers(s);
}

void req_state_cleanup(RequestState* s) {
  close_request_handles(s);
  if (s->internet) qInternetCloseHandle(s->internet);
  buffer_free(s->host);
  buffer_free(s->path);
  buffer_free(s->url);
  Transfer* t = s->transfer;
  EnterCriticalSection(&t->lock);
  if (t->file != INVALID_HANDLE_VALUE) {
    FlushFileBuffers(t->file);
    CloseHandle(t->file);
    t->file = INVALID_HANDLE_VALUE;
    // A failed download leaves no partial file (a left transfer's file is gone already).
    if (s->response->error_code != 0) DeleteFileA(buffer_cstr(s->request->local_path));
  }
  LeaveCriticalSection(&t->lock);
}

// The whole request on the transfer thread, into the transfer's own response.
void run_transfer(Transfer* t) {
  RequestState state;
  req_state_init(&state, t);
  HttpResponse* response = t->response;
  if (req_state_crack_url(&state) && req_state_exchange(&state)) {
    uint32_t status = response->status_code;
    bool ok_status = status == HTTP_STATUS_OK || status == HTTP_STATUS_PARTIAL_CONTENT;
    response->error_code = ok_status ? kHttpOk : kHttpErrorStatus;
    if (t->request->to_file && ok_status)
      read_response_file(&state);
    else
      log_response_content(&state);
  }
  req_state_cleanup(&state);
}

DWORD WINAPI transfer_thread(void* parameter) {
  Transfer* t = static_cast<Transfer*>(parameter);
  run_transfer(t);
  transfer_release(t);
  return 0;
}

// A copy of what the transfer reads of the request, so that a left transfer outlives it.
HttpRequest* request_copy(const HttpRequest* r) {
  HttpRequest* copy = static_cast<HttpRequest*>(heap_alloc_zero(sizeof(HttpRequest)));
  if (!copy) return nullptr;
  *copy = *r;
  copy->url = buffer_copy(r->url);
  copy->agent = r->agent ? buffer_copy(r->agent) : nullptr;
  copy->local_path = r->local_path ? buffer_copy(r->local_path) : nullptr;
  copy->body = r->body ? buffer_copy(r->body) : nullptr;
  copy->headers = nullptr;
  copy->header_count = 0;
  bool ok = copy->url && (!r->agent || copy->agent) && (!r->local_path || copy->local_path) && (!r->body || copy->body);
  for (uint32_t i = 0; ok && r->headers && i < r->header_count; ++i)
    ok = !r->headers[i] || request_add_header(copy, buffer_cstr(r->headers[i]) ? buffer_cstr(r->headers[i]) : "");
  if (!ok) {
    request_free(copy);
    return nullptr;
  }
  return copy;
}

Transfer* transfer_new(const HttpRequest* request) {
  Transfer* t = static_cast<Transfer*>(heap_alloc_zero(sizeof(Transfer)));
  if (!t) return nullptr;
  InitializeCriticalSection(&t->lock);
  t->refs = 1;
  t->file = INVALID_HANDLE_VALUE;
  t->last_progress = GetTickCount();
  t->request = request_copy(request);
  t->response = static_cast<HttpResponse*>(heap_alloc_zero(sizeof(HttpResponse)));
  if (!t->request || !t->response) {
    transfer_release(t);
    return nullptr;
  }
  return t;
}

// Leaves a transfer that is still running: from here on it writes nothing and calls nothing
// back; its file is closed and deleted now. The error says where it was left.
uint32_t leave_transfer(Transfer* t, bool stalled) {
  EnterCriticalSection(&t->lock);
  t->left = true;
  uint32_t error = !stalled ? kHttpErrorCancelled : t->status_read ? kHttpErrorRead : kHttpErrorSend;
  if (t->file != INVALID_HANDLE_VALUE) {
    CloseHandle(t->file);
    t->file = INVALID_HANDLE_VALUE;
    DeleteFileA(buffer_cstr(t->request->local_path));
  }
  LeaveCriticalSection(&t->lock);
  // WinINet may still run the left call on that thread: it stays loaded.
  InterlockedExchange(&g_wininet_busy_elsewhere, 1);
  return error;
}

// The result of a transfer that ended by itself.
void take_transfer_result(Transfer* t, HttpResponse* response) {
  response->status_code = t->response->status_code;
  response->error_code = t->response->error_code;
  response->body = t->response->body;
  t->response->body = nullptr;
}

bool transfer_stalled(Transfer* t) {
  EnterCriticalSection(&t->lock);
  bool stalled = !t->in_dialog && GetTickCount() - t->last_progress > stall_limit_ms();
  LeaveCriticalSection(&t->lock);
  return stalled;
}

// Waits for the transfer thread, the stop event or a stall; fills `response` from the transfer
// when it ended by itself.
void watch_transfer(Transfer* t, HANDLE thread, HttpRequest* request, HttpResponse* response) {
  HANDLE waits[2] = {thread, request->stop_event};
  const DWORD count = waits[1] ? 2 : 1;
  for (;;) {
    DWORD woke = WaitForMultipleObjects(count, waits, FALSE, kWatchTickMs);
    if (woke == WAIT_OBJECT_0) {
      take_transfer_result(t, response);
      return;
    }
    bool stalled = woke == WAIT_TIMEOUT && transfer_stalled(t);
    if (woke == WAIT_TIMEOUT && !stalled) continue;
    response->error_code = leave_transfer(t, stalled);
    EnterCriticalSection(&t->lock);
    response->status_code = t->response->status_code;
    LeaveCriticalSection(&t->lock);
    log_number_line(stalled ? "[process_requst] no progress, left after ms: "
                            : "[process_requst] stopped, left the transfer, error: ",
                    stalled ? stall_limit_ms() : response->error_code);
    return;
  }
}

void log_request_end(HttpRequest* request, HttpResponse* response) {
  ByteBuffer* message = buffer_new(1024);
  buffer_append_text(message, "[process_requst] End for url:");
  buffer_append(message, request->url);
  buffer_append_text(message, ", return code:");
  buffer_append_uint(message, response->status_code);
  buffer_append_text(message, ", Error:");
  buffer_append_uint(message, response->error_code);
  buffer_append_text(message, ", Response content size:");
  buffer_append_uint(message, response->body ? response->body->length : 0);
  log_write(message);
  buffer_free(message);
}

RequestRunner* as_runner(void* user_data) { return static_cast<RequestRunner*>(user_data); }

}  // namespace

// ---------------------------------------------------------------- binding entry points

int wininet_load() {
  // Loads once and then answers 1. A failed load is not remembered, so the next call tries again.
  if (g_wininet) return 1;
  g_wininet = load_system_library_safely("Wininet.dll");
  return g_wininet ? 1 : 0;
}

void wininet_unload() {
  if (g_wininet_busy_elsewhere) return;  // its code may still run on a thread of its own
  if (g_wininet) FreeLibrary(g_wininet);
  g_wininet = nullptr;
  // The pointers lead into the unloaded library. Cleared, they are looked up afresh if WinINet is
  // loaded again.
  mem_zero(g_wininet_entries, sizeof g_wininet_entries);
}

void wininet_override_error_dlg(InternetErrorDlgFn replacement) { g_error_dlg_override = replacement; }

BOOL qInternetCloseHandle(HINTERNET handle) {
  auto fn = wininet_entry<BOOL(WINAPI*)(HINTERNET)>(kInternetCloseHandle);
  return fn ? fn(handle) : FALSE;
}

BOOL qInternetCrackUrlA(LPCSTR url, DWORD length, DWORD flags, LPURL_COMPONENTSA components) {
  auto fn = wininet_entry<BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPURL_COMPONENTSA)>(kInternetCrackUrlA);
  return fn ? fn(url, length, flags, components) : FALSE;
}

HINTERNET qInternetOpenA(LPCSTR agent, DWORD access, LPCSTR proxy, LPCSTR bypass, DWORD flags) {
  auto fn = wininet_entry<HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD)>(kInternetOpenA);
  return fn ? fn(agent, access, proxy, bypass, flags) : nullptr;
}

HINTERNET qInternetConnectA(HINTERNET internet, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                            DWORD service, DWORD flags, DWORD_PTR context) {
  auto fn =
      wininet_entry<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR)>(
          kInternetConnectA);
  return fn ? fn(internet, host, port, user, password, service, flags, context) : nullptr;
}

HINTERNET qHttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR version, LPCSTR referrer,
                            LPCSTR* accept_types, DWORD flags, DWORD_PTR context) {
  auto fn = wininet_entry<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD, DWORD_PTR)>(
      kHttpOpenRequestA);
  return fn ? fn(connection, verb, path, version, referrer, accept_types, flags, context) : nullptr;
}

BOOL qHttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD length, DWORD modifiers) {
  auto fn = wininet_entry<BOOL(WINAPI*)(HINTERNET, LPCSTR, DWORD, DWORD)>(kHttpAddRequestHeadersA);
  return fn ? fn(request, headers, length, modifiers) : FALSE;
}

BOOL qHttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional,
                       DWORD optional_length) {
  auto fn = wininet_entry<BOOL(WINAPI*)(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD)>(kHttpSendRequestA);
  return fn ? fn(request, headers, headers_length, optional, optional_length) : FALSE;
}

// Without the dialog the answer is ERROR_CANCELLED, which both callers treat as a refusal, so
// neither retries for ever.
DWORD qInternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags, LPVOID* data) {
  if (g_error_dlg_override) return g_error_dlg_override(parent, request, error, flags, data);
  auto fn = wininet_entry<InternetErrorDlgFn>(kInternetErrorDlg);
  return fn ? fn(parent, request, error, flags, data) : ERROR_CANCELLED;
}

BOOL qHttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD buffer_length, LPDWORD index) {
  auto fn = wininet_entry<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD)>(kHttpQueryInfoA);
  return fn ? fn(request, info_level, buffer, buffer_length, index) : FALSE;
}

BOOL qInternetReadFile(HINTERNET file, LPVOID buffer, DWORD to_read, LPDWORD read) {
  auto fn = wininet_entry<BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD)>(kInternetReadFile);
  return fn ? fn(file, buffer, to_read, read) : FALSE;
}

BOOL qInternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length) {
  auto fn = wininet_entry<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD)>(kInternetSetOptionA);
  return fn ? fn(handle, option, buffer, length) : FALSE;
}

ByteBuffer* http_checked_redirect(const char* location, uint32_t length, bool secure, const ByteBuffer* host,
                                  uint16_t port) {
  if (!location || length == 0 || length > 2047) return nullptr;
  ByteBuffer* target = nullptr;
  if (location[0] == '/' && (length == 1 || location[1] != '/')) {
    // A path: the same scheme, host and port.
    target = buffer_new(length + 300);
    if (target && (!buffer_append_text(target, secure ? "https://" : "http://") || !buffer_append(target, host) ||
                   !buffer_append_text(target, ":") || !buffer_append_uint(target, port) ||
                   !buffer_append_bytes(target, location, length))) {
      buffer_free(target);
      target = nullptr;
    }
  } else {
    target = buffer_new_from(location, length);
  }
  // Only where the address asked for could have gone: an allow-listed host over http or
  // https, and https again when the request was made over https.
  bool https = target && starts_with_lower(target, "https://");
  bool http = target && starts_with_lower(target, "http://");
  if (!target || !(https || (http && !secure)) || !is_allowed_service_url(target)) {
    buffer_free(target);
    return nullptr;
  }
  return target;
}

void http_override_stall_limit(DWORD milliseconds) { g_stall_limit_override_ms = milliseconds; }

// ---------------------------------------------------------------- requests

HttpRequest* request_new() {
  HttpRequest* request = static_cast<HttpRequest*>(heap_alloc_zero(sizeof(HttpRequest)));
  if (!request) return nullptr;
  LONG last, next;
  // Requests may be made on several threads. The exchange succeeds if nobody took an id since
  // `last` was read; otherwise the loop starts over, so two callers cannot get the same number
  // from one step.
  do {
    last = g_last_request_id;
    next = last + 1;
    // After 1073741823 the sum reaches the limit and 1 follows. A new runner's current_request_id
    // is 0, which therefore matches no request.
    if (static_cast<uint32_t>(next) >= kRequestIdWrap) next = 1;
  } while (InterlockedCompareExchange(&g_last_request_id, next, last) != last);
  request->id = static_cast<uint32_t>(next);
  return request;
}

// Frees what the request owns. The stop event and callback data stay untouched, as they are lent
// by the runner.
void request_free(HttpRequest* request) {
  if (!request) return;
  buffer_free(request->url);
  buffer_free(request->agent);
  for (uint32_t i = 0; request->headers && i < request->header_count; ++i) buffer_free(request->headers[i]);
  heap_free(request->headers);
  buffer_free(request->local_path);
  buffer_free(request->body);
  heap_free(request);
}

void response_free(HttpResponse* response) {
  if (!response) return;
  buffer_free(response->body);
  heap_free(response);
}

int request_add_header(HttpRequest* request, const char* line) {
  if (!request || !line) return 0;
  ByteBuffer* header = buffer_new_text(line);
  // The list grows by one slot per header through a new array. The request is changed after both
  // allocations have succeeded, so a failure leaves its headers as they were.
  ByteBuffer** grown = static_cast<ByteBuffer**>(heap_alloc_zero(sizeof(ByteBuffer*) * (request->header_count + 1)));
  if (!header || !grown) {
    buffer_free(header);
    heap_free(grown);
    return 0;
  }
  mem_copy(grown, request->headers, sizeof(ByteBuffer*) * request->header_count);
  grown[request->header_count] = header;
  // Frees the old array alone; the header buffers it pointed to now belong to the new one.
  heap_free(request->headers);
  request->headers = grown;
  ++request->header_count;
  return 1;
}

HttpResponse* process_requst(HttpRequest* request) {
  HttpResponse* response = static_cast<HttpResponse*>(heap_alloc_zero(sizeof(HttpResponse)));
  if (!response) return nullptr;
  if (!request || !request->url || request->url->length == 0) {
    response->error_code = kHttpErrorBadUrl;
    return response;
  }
  log_write_text_buffer("[process_requst] start, url:", request->url);
  Transfer* transfer = transfer_new(request);
  HANDLE thread = nullptr;
  if (transfer) {
    InterlockedIncrement(&transfer->refs);  // the transfer thread's
    thread = CreateThread(nullptr, 0, transfer_thread, transfer, 0, nullptr);
    if (!thread) InterlockedDecrement(&transfer->refs);
  }
  if (thread) {
    watch_transfer(transfer, thread, request, response);
    CloseHandle(thread);
  } else if (transfer) {
    // No thread of its own: the transfer runs here, bounded by WinINet's own time-outs only.
    run_transfer(transfer);
    take_transfer_result(transfer, response);
  } else {
    response->error_code = kHttpErrorOpen;
  }
  transfer_release(transfer);
  log_request_end(request, response);
  return response;
}

// ---------------------------------------------------------------- runner

RequestRunner* runner_create(MessageHandler handler) {
  RequestRunner* runner = static_cast<RequestRunner*>(heap_alloc_zero(sizeof(RequestRunner)));
  if (!runner) return nullptr;
  runner->lock = static_cast<CRITICAL_SECTION*>(heap_alloc_zero(sizeof(CRITICAL_SECTION)));
  if (!runner->lock) {
    heap_free(runner);
    return nullptr;
  }
  InitializeCriticalSection(runner->lock);
  // Manual-reset: once set it stays set, so the current wait and later checks all see the stop.
  runner->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The thread starts last because it may use the lock and the stop event at once. On failure the
  // pieces are undone in reverse order.
  runner->worker = runner->stop ? worker_start(runner, handler ? handler : run_job_handler) : nullptr;
  if (!runner->worker) {
    if (runner->stop) CloseHandle(runner->stop);
    DeleteCriticalSection(runner->lock);
    heap_free(runner->lock);
    heap_free(runner);
    return nullptr;
  }
  return runner;
}

int runner_destroy(RequestRunner* runner) {
  if (!runner) return 1;
  EnterCriticalSection(runner->lock);
  // Set before the stop event: the request that the event breaks off then finds the flag, and
  // run_job_handler drops its response instead of posting it.
  runner->cancel_flag = 1;  // nothing more is reported
  LeaveCriticalSection(runner->lock);
  SetEvent(runner->stop);
  if (!worker_stop(runner->worker)) {
    // The killed thread may have held the runner's lock, or been inside WinINet.
    InterlockedExchange(&g_wininet_busy_elsewhere, 1);
    // The runner's memory, lock and event are deliberately left in place here.
    return 0;
  }
  // Reached after the worker has ended, so nothing uses the lock or the event any more.
  CloseHandle(runner->stop);
  DeleteCriticalSection(runner->lock);
  heap_free(runner->lock);
  heap_free(runner);
  return 1;
}

HttpResponse* runner_run_request(RequestRunner* runner, HttpRequest* request) {
  // Without a runner the request runs with whatever callbacks and stop event it already has.
  if (!runner || !request) return process_requst(request);
  runner->current_request = request;
  runner->current_request_id = request->id;
  // Replaces callbacks the request came with. Both get the runner as user data and compare the
  // request id with the one stored above.
  request->callback_user_data = runner;
  request->cancel_callback = runner_cancel_check;
  request->progress_callback = runner_progress;
  request->stop_event = runner->stop;
  HttpResponse* response = process_requst(request);
  // The id is kept, so runner_cancel still works between the end of the request and the posting of
  // its result.
  runner->current_request = nullptr;
  return response;
}

namespace {

// Destructor of an undelivered or handled message. If the receiver took the response already, the
// take here yields null and just the message is freed.
void release_job_done(QueuedMessage* message) {
  response_free(job_done_take_response(message));
  heap_free(message);
}

}  // namespace

// The message owns the response from here on. On null it does not, and the caller must free the
// response.
QueuedMessage* job_done_message_new(uint32_t request_id, HttpResponse* response) {
  QueuedMessage* message = word_message_new(msg_job_done, request_id, reinterpret_cast<uintptr_t>(response));
  if (message) message->destructor = release_job_done;
  return message;
}

HttpResponse* job_done_take_response(QueuedMessage* message) {
  if (!message || message->id != msg_job_done) return nullptr;
  WordMessage* words = as_word_message(message);
  HttpResponse* response = reinterpret_cast<HttpResponse*>(words->word_b);
  // Clearing the word moves ownership to the caller; without it the destructor would free the
  // response a second time.
  words->word_b = 0;
  return response;
}

// 0 without a runner; the message is then untouched.
int runner_post(RequestRunner* runner, QueuedMessage* message) {
  return runner ? worker_post(runner->worker, message) : 0;
}

// Sets the flag but not the stop event, so it does not break off a pending wait. A file download
// notices it after its next chunk; a request kept in memory runs on and its response is dropped at
// the end.
int runner_cancel(RequestRunner* runner, uint32_t request_id) {
  if (!runner || runner->current_request_id != request_id) return 0;
  EnterCriticalSection(runner->lock);
  runner->cancel_flag = 1;
  LeaveCriticalSection(runner->lock);
  return 1;
}

// A missing runner counts as cancelled, so nothing is reported for it.
int runner_is_cancelled(RequestRunner* runner) {
  if (!runner) return 1;
  EnterCriticalSection(runner->lock);
  int cancelled = runner->cancel_flag ? 1 : 0;
  LeaveCriticalSection(runner->lock);
  return cancelled;
}

uint32_t runner_cancel_check(void* user_data, uint32_t request_id) {
  RequestRunner* runner = as_runner(user_data);
  if (!runner || runner->current_request_id != request_id) return 0;
  return static_cast<uint32_t>(runner_is_cancelled(runner));
}

void runner_progress(void* user_data, uint32_t request_id, uint32_t content_length, uint32_t done) {
  RequestRunner* runner = as_runner(user_data);
  if (!runner || runner->current_request_id != request_id || content_length == 0) return;
  // Multiplied in 64 bits: 50000000 * 100 is 5000000000, beyond what 32 bits hold. The division
  // rounds down, so 100 appears when the last byte is in.
  uint32_t percent = static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / content_length);
  // Chunks of 16384 bytes are far smaller than one percent of a large file; skipping equal values
  // keeps the queue from filling with repeats.
  if (percent == runner->last_percent) return;
  runner->last_percent = percent;
  QueuedMessage* message = word_message_new(msg_progress, request_id, percent);
  if (message) post_message(nullptr, message);
}

void run_job_handler(void* user_data, QueuedMessage* message) {
  RequestRunner* runner = as_runner(user_data);
  if (runner && message && message->id == msg_run_job) {
    HttpRequest* request = reinterpret_cast<HttpRequest*>(as_word_message(message)->word_b);
    if (request) {
      HttpResponse* response = runner_run_request(runner, request);
      QueuedMessage* done = runner_is_cancelled(runner) ? nullptr : job_done_message_new(request->id, response);
      if (!done)
        response_free(response);
      else
        post_message(nullptr, done);  // an undelivered message releases the response with it
    }
  }
  msg_release(message);
}
