/*
 * Performs HTTP requests over WinINet, which is loaded at run time, and runs them on a worker
 * thread that posts progress and results as messages. process_requst takes one request through
 * fixed steps: crack the URL, connect, open, send, read the status, read the body into a file or
 * memory. A step that fails records its error and ends the chain. WinINet runs asynchronously so
 * that a wait can also end on a stop event; the buffers it may still touch afterwards live in a
 * counted share. The runner lends the request its callbacks and stop event before starting it.
 */
#include "platform/http_request.h"

#include "platform/log.h"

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
  kInternetQueryDataAvailable,
  kInternetSetStatusCallbackA,
  // Stays last: it sizes both the name table and the pointer table.
  kWininetEntryCount,
};

// Indexed by WininetEntry, so the order must match the enum; a name out of place would make a
// wrapper call another routine with the wrong signature.
constexpr const char* kWininetEntryNames[kWininetEntryCount] = {
    "InternetCloseHandle", "InternetCrackUrlA",      "InternetOpenA",     "InternetConnectA",
    "HttpOpenRequestA",    "HttpAddRequestHeadersA", "HttpSendRequestA",  "InternetErrorDlg",
    "HttpQueryInfoA",      "InternetReadFile",       "InternetQueryDataAvailable",
    "InternetSetStatusCallbackA",
};

HMODULE g_wininet = nullptr;
// Filled one slot at a time on first use. A null slot means not looked up yet or not found, and is
// looked up again at the next call.
FARPROC g_wininet_entries[kWininetEntryCount] = {};
// While set, qInternetErrorDlg calls this in place of WinINet's dialog; null brings the dialog
// back.
InternetErrorDlgFn g_error_dlg_override = nullptr;
// Set once WinINet may still run code of a request nobody waits for any more (a stopped request
// that left a call pending, or a runner thread that was terminated): WinINet then stays loaded.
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
// Used when no length was announced: 13107200 bytes written then count as 25 percent.
constexpr DWORD kAssumedDownloadLength = 52428800;  // 50 MiB, progress only
// Also the largest announced length for which log_response_content sizes the body buffer in one
// piece.
constexpr DWORD kAssumedBodyLength = 1048576;       // 1 MiB
// Ids run from 1 to 1073741823 and then start at 1 again; 0 is not handed out.
constexpr uint32_t kRequestIdWrap = 1073741824;     // 2^30
constexpr DWORD kErrorDlgFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                 FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;


volatile LONG g_last_request_id = 0;

// What a request shares with WinINet's own threads: the completion of its pending call, and
// every buffer WinINet may still write into or read from after a stopped request returned (the
// numbers of bytes available and read, the body chunk, the copy of the body sent). Counted: one reference
// for the request's run and one for each handle created with it as context, released by that
// handle's closing notice; the last release frees it.
struct AsyncShare {
  // With the connection and the request handle open the count is 3: the run and two handles. It is
  // changed with interlocked calls because closing notices can arrive on WinINet's threads.
  volatile LONG refs;
  HANDLE done;  // auto-reset; set by the status callback when a pending call completes
  // Result and error of the last completed call, written before `done` is set and read after the
  // wait on it.
  DWORD result;
  DWORD error;
  DWORD available;
  DWORD read;
  ByteBuffer* chunk;
  ByteBuffer* body;
};

// Lives on the stack of process_requst for one request. Whatever WinINet may touch after that
// function returns must therefore be in the share, not here.
struct RequestState {
  HINTERNET internet;
  HINTERNET connection;
  HINTERNET request_handle;
  HANDLE file;
  ByteBuffer* host;
  ByteBuffer* path;
  INTERNET_PORT port;
  HttpRequest* request;
  HttpResponse* response;
  AsyncShare* share;
  bool left_pending;  // the stop event ended a wait while a call was pending
};

// Whoever takes the count to zero frees the share, which can be a WinINet thread when the last
// closing notice comes after the request has returned. Null is accepted because cleanup also runs
// when share_new failed.
void share_release(AsyncShare* share) {
  if (!share || InterlockedDecrement(&share->refs) != 0) return;
  if (share->done) CloseHandle(share->done);
  buffer_free(share->chunk);
  buffer_free(share->body);
  heap_free(share);
}

AsyncShare* share_new(const ByteBuffer* body) {
  AsyncShare* share = static_cast<AsyncShare*>(heap_alloc_zero(sizeof(AsyncShare)));
  if (!share) return nullptr;
  // Set before the allocations below, so that share_release can undo a partly built share.
  share->refs = 1;
  share->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  share->chunk = buffer_new(kChunkSize);
  // A missing or empty body leaves this null, which is no failure; the check below tells it apart
  // from a copy that could not be made.
  share->body = body && body->length > 0 ? buffer_copy(body) : nullptr;
  if (!share->done || !share->chunk || (body && body->length > 0 && !share->body)) {
    share_release(share);
    return nullptr;
  }
  return share;
}

// Runs on threads of WinINet's choosing and touches nothing but the share. The handle from
// InternetOpen carries no context, so its notices arrive with a null share and are ignored.
void CALLBACK status_callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  AsyncShare* share = reinterpret_cast<AsyncShare*>(context);
  if (!share) return;
  if (status == INTERNET_STATUS_REQUEST_COMPLETE && info && length >= sizeof(INTERNET_ASYNC_RESULT)) {
    // The values are copied before the event is set: finish_call reads them as soon as it wakes,
    // and `info` belongs to WinINet.
    const INTERNET_ASYNC_RESULT* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
    share->result = static_cast<DWORD>(result->dwResult);
    share->error = result->dwError;
    SetEvent(share->done);
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    // The closing notice is the last one for a handle, so its reference can go here and no
    // earlier.
    share_release(share);
  }
}

// A zero timeout makes this a poll. The runner's stop event is manual-reset, so polling does not
// use up the signal and later checks see it too. A request without a stop event counts as not
// stopped.
bool stop_requested(const RequestState* s) {
  return s->request->stop_event && WaitForSingleObject(s->request->stop_event, 0) == WAIT_OBJECT_0;
}

// Waits for a call that answered ERROR_IO_PENDING, or for the stop event. False when the call
// failed (its error is then the last error) or the request was stopped (12017).
bool finish_call(RequestState* s, BOOL ok) {
  // A call may complete at once even in asynchronous mode; there is nothing to wait for then.
  if (ok) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  // The order matters: if both events are set, the wait reports the lower index, so a call that
  // has completed counts as completed and not as stopped.
  HANDLE waits[2] = {s->share->done, s->request->stop_event};
  const DWORD count = waits[1] ? 2 : 1;
  if (WaitForMultipleObjects(count, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    // req_state_cleanup reads this to keep WinINet loaded, since the abandoned call may still be
    // running.
    s->left_pending = true;
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return false;
  }
  // For the calls waited on here the result is a BOOL. A failure arrives on another thread, so its
  // error is copied into this thread's last error, where the callers look for it.
  if (s->share->result) return true;
  SetLastError(s->share->error);
  return false;
}

// A stopped request fails before each call that may wait.
bool begin_call(RequestState* s) {
  if (stop_requested(s)) {
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return false;
  }
  // A signal left over from an earlier call would otherwise end the next wait before its own call
  // has completed. It must come before the call, because the completion may arrive at once.
  ResetEvent(s->share->done);
  return true;
}

// Handle with the share as context: one more reference until its closing notice.
HINTERNET with_context(AsyncShare* share, HINTERNET handle) {
  // The caller adds the reference before creating the handle, so the share is covered from the
  // first notice on. When creation fails no closing notice will come, and the reference is given
  // back here.
  if (!handle) share_release(share);
  return handle;
}

// "[routine] text" + number, in one 1024-byte message.
void log_number_line(const char* text, uint32_t value) {
  log_write_text_uint(text, value);
}

void set_error(RequestState* s, uint32_t code) {
  s->response->error_code = code;
}

// Reads the last error first, before logging can change it. The result is 0 so that a step can
// record its failure and return in one statement.
int fail_with_last_error(RequestState* s, uint32_t code, const char* text) {
  DWORD error = GetLastError();
  set_error(s, code);
  log_number_line(text, error);
  return 0;
}

// Errors for which req_state_send may ask through InternetErrorDlg and send again. Others, such as
// 12029 (cannot connect), fail the request at once.
bool send_error_offers_dialog(DWORD error) {
  return error == ERROR_INTERNET_INCORRECT_PASSWORD || (error >= 12037 && error <= 12045) || error == 12052 ||
         error == 12055 || error == 12057 || (error >= 12166 && error <= 12168) || error == 12170;
}

// Leaves the state fit for req_state_cleanup whatever fails later: handles null, and the file at
// INVALID_HANDLE_VALUE because zero is not the "no file" value there. Failed allocations are not
// reported here; req_state_crack_url checks for them.
void req_state_init(RequestState* s, HttpRequest* request, HttpResponse* response) {
  mem_zero(s, sizeof *s);
  s->file = INVALID_HANDLE_VALUE;
  s->request = request;
  s->response = response;
  s->host = buffer_new(1024);
  s->path = buffer_new(1024);
  s->share = share_new(request->body);
}

int req_state_crack_url(RequestState* s) {
  ByteBuffer* url = s->request->url;
  if (buffer_compare(url, "file://", 7) == 0 || !s->host || !s->path || !s->share) {
    set_error(s, kHttpErrorBadUrl);
    return 0;
  }
  char extra[2048];
  URL_COMPONENTSA parts;
  mem_zero(&parts, sizeof parts);
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = s->host->data;
  // Offers 256 of the 1024 bytes requested for the buffer. The path is limited in the same way,
  // which leaves space behind it for the query appended below.
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = s->path->data;
  parts.dwUrlPathLength = 256;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof extra;
  if (!qInternetCrackUrlA(url->data, url->length, 0, &parts)) {
    set_error(s, kHttpErrorBadUrl);
    return 0;
  }
  // InternetCrackUrl wrote straight into the buffers' memory, so their lengths have to be set by
  // hand before they are used as buffers again.
  s->host->length = parts.dwHostNameLength;
  s->port = parts.nPort;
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

int req_state_connect(RequestState* s) {
  ByteBuffer* agent = s->request->agent;
  const char* agent_text = buffer_cstr(agent);
  // INTERNET_FLAG_ASYNC is what lets finish_call wait for the stop event beside the call; a
  // synchronous call would block the thread until WinINet gave up.
  s->internet = qInternetOpenA(agent_text ? agent_text : kDefaultUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                               nullptr, INTERNET_FLAG_ASYNC);
  // Without its status callback an asynchronous call would never complete.
  if (!s->internet || qInternetSetStatusCallbackA(s->internet, status_callback) == INTERNET_INVALID_STATUS_CALLBACK)
    return fail_with_last_error(s, kHttpErrorOpen, "[req_state_connect] InternetOpen API failed, error code: ");
  InterlockedIncrement(&s->share->refs);
  s->connection = with_context(s->share, qInternetConnectA(s->internet, buffer_cstr(s->host), s->port, "", "",
                                                            INTERNET_SERVICE_HTTP, 0,
                                                            reinterpret_cast<DWORD_PTR>(s->share)));
  if (!s->connection)
    return fail_with_last_error(s, kHttpErrorConnect, "[req_state_connect] InternetConnect API failed, error code: ");
  return 1;
}

// Does nothing for a request that keeps its body in memory. It runs before the send, so a local
// path that cannot be opened fails the request without the server seeing it.
int req_state_open_file(RequestState* s) {
  if (!s->request->to_file) return 1;
  const char* path = buffer_cstr(s->request->local_path);
  // OPEN_ALWAYS keeps what the file already holds. Whether to append to it or cut it is not known
  // until the status arrives, and read_response_file decides that. Share mode 0 keeps other
  // openers out during the download.
  s->file = path ? CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr)
                 : INVALID_HANDLE_VALUE;
  if (s->file == INVALID_HANDLE_VALUE)
    return fail_with_last_error(s, kHttpErrorLocalFile, "[req_state_open_file] CreateFile API failed, error code: ");
  return 1;
}

int req_state_open_request(RequestState* s) {
  // Any method other than kHttpMethodPost goes out as GET.
  const char* verb = s->request->method == kHttpMethodPost ? "POST" : "GET";
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                s->request->extra_open_flags;
  // The port decides TLS, not the scheme.
  if (s->port == INTERNET_DEFAULT_HTTPS_PORT) flags |= INTERNET_FLAG_SECURE;
  InterlockedIncrement(&s->share->refs);
  s->request_handle = with_context(s->share, qHttpOpenRequestA(s->connection, verb, buffer_cstr(s->path), "HTTP/1.1",
                                                               "", nullptr, flags,
                                                               reinterpret_cast<DWORD_PTR>(s->share)));
  if (!s->request_handle)
    return fail_with_last_error(s, kHttpErrorOpenRequest,
                                "[req_state_open_request] HttpOpenRequest API failed, error code: %d");
  return req_state_open_file(s);
}

// Sends the body from the share's copy, which WinINet may still read after a stop.
BOOL send_once(RequestState* s, bool with_body) {
  ByteBuffer* body = with_body ? s->share->body : nullptr;
  // Fails with ERROR_INTERNET_OPERATION_CANCELLED as last error, which is not among the errors
  // that offer a dialog, so a stop also ends the send loop.
  if (!begin_call(s)) return FALSE;
  return finish_call(s, qHttpSendRequestA(s->request_handle, nullptr, 0, body ? body->data : nullptr,
                                          body ? body->length : 0));
}

int req_state_send(RequestState* s) {
  HttpRequest* r = s->request;
  for (uint32_t i = 0; r->headers && i < r->header_count; ++i) {
    const char* line = buffer_cstr(r->headers[i]);
    // The length -1 means the line is zero-terminated. The two flags together replace a header of
    // the same name or add it if absent, so of two lines with one name the later wins. A refused
    // header does not stop the request.
    if (line) qHttpAddRequestHeadersA(s->request_handle, line, static_cast<DWORD>(-1),
                                      HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
  }
  // A failure that is not retried through the error dialog is not sent again: the body may
  // be a POST that the server already received.
  while (!send_once(s, true)) {
    DWORD error = GetLastError();
    log_number_line("[req_state_send] HttpSendRequest API failed1, error code: ", error);
    // Short-circuit order: the dialog appears just for listed errors, and ERROR_SUCCESS from it is
    // the one answer that leads to another send.
    if (!send_error_offers_dialog(error) ||
        qInternetErrorDlg(GetDesktopWindow(), s->request_handle, error, kErrorDlgFlags, nullptr) != ERROR_SUCCESS)
      return fail_with_last_error(s, kHttpErrorSend, "[req_state_send] HttpSendRequest API failed, error code: ");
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

// Succeeds even for an error status: judging the status is left to process_requst. A 401 or 407 is
// first offered to the user, for at most kAuthenticationRounds rounds.
int req_state_read_status_code(RequestState* s) {
  DWORD status = query_status(s);
  log_number_line("[req_state_read_status_code] qHttpQueryInfo complete, status:", status);
  // A credential the server keeps refusing, answered without the user (a stored one), would
  // otherwise send the request again for ever.
  for (int round = 0; round < kAuthenticationRounds && !stop_requested(s) &&
                      (status == HTTP_STATUS_DENIED || status == HTTP_STATUS_PROXY_AUTH_REQ);
       ++round) {
    DWORD answer = qInternetErrorDlg(GetDesktopWindow(), s->request_handle, ERROR_INTERNET_INCORRECT_PASSWORD,
                                     kErrorDlgFlags, nullptr);
    // ERROR_CANCELLED is also what qInternetErrorDlg answers when the dialog is unavailable, so
    // the loop ends in that case too. Other answers send the request again.
    if (answer == ERROR_CANCELLED) break;
    // The result is not used; the loop goes by the status queried next.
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
  return 1;
}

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

// The count goes into the share and not into a local, because WinINet may write it after a stop
// has ended the wait.
BOOL query_available(RequestState* s) {
  return begin_call(s) && finish_call(s, qInternetQueryDataAvailable(s->request_handle, &s->share->available, 0, 0));
}

// Fills the share's chunk with what arrives until it is full or the body ends (length 0 then).
// FALSE when a read failed or the request was stopped.
BOOL read_chunk(RequestState* s) {
  ByteBuffer* chunk = s->share->chunk;
  chunk->length = 0;
  while (chunk->length < chunk->capacity) {
    DWORD* available = &s->share->available;
    *available = 0;
    // A query that completed later leaves the count to be asked again.
    if (!query_available(s) || (*available == 0 && !query_available(s))) return FALSE;
    if (*available == 0) break;  // the end of the body
    // Reads are cut to the space left. With 10000 and then 9000 bytes available and reads that
    // deliver in full, the first takes 10000 and the second 6384; the chunk is then full at 16384,
    // and the other 2616 wait for the next call.
    DWORD room = chunk->capacity - chunk->length;
    DWORD* got = &s->share->read;
    *got = 0;
    if (!begin_call(s) ||
        !finish_call(s, qInternetReadFile(s->request_handle, chunk->data + chunk->length,
                                          *available < room ? *available : room, got)))
      return FALSE;
    // A successful read of zero bytes also marks the end of the body.
    if (*got == 0) break;
    chunk->length += *got;
  }
  return TRUE;
}

// Writes the body to the open file chunk by chunk. The loop runs while error_code is 0, so it
// depends on process_requst having stored the status verdict first.
void read_response_file(RequestState* s) {
  HttpRequest* r = s->request;
  HttpResponse* response = s->response;
  DWORD ignored;
  DWORD announced = query_content_length(s, &ignored);
  // `length` may be the assumed one and serves progress and the log; `announced` keeps the
  // server's figure, 0 if there was none, for the completeness check after the loop.
  DWORD length = announced ? announced : kAssumedDownloadLength;
  // 206 delivers the remainder of a file already begun, so it goes after the existing bytes. For
  // 200 the whole file comes again and the old content is cut off first; otherwise a longer old
  // file would keep its tail.
  if (response->status_code == HTTP_STATUS_PARTIAL_CONTENT) {
    SetFilePointer(s->file, 0, nullptr, FILE_END);
  } else {
    SetFilePointer(s->file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(s->file);
  }
  uint32_t total = 0;
  ByteBuffer* chunk = s->share->chunk;
  if (!read_chunk(s)) set_error(s, kHttpErrorRead);
  while (response->error_code == 0 && chunk->length > 0) {
    DWORD written = 0;
    // A short write counts as a failure even if WriteFile reports success.
    if (!WriteFile(s->file, chunk->data, chunk->length, &written, nullptr) || written != chunk->length) {
      set_error(s, GetLastError() == ERROR_DISK_FULL ? kHttpErrorDiskFull : kHttpErrorWrite);
      break;
    }
    total += chunk->length;
    // Reported after the write, so progress counts bytes handed to the file. For 206 it counts the
    // bytes of this response, not those already in the file.
    if (r->progress_callback) r->progress_callback(r->callback_user_data, r->id, length, total);
    // Asked once per chunk, so a cancel takes effect after at most 16384 further bytes have been
    // written.
    if (r->cancel_callback && r->cancel_callback(r->callback_user_data, r->id)) {
      set_error(s, kHttpErrorCancelled);
      break;
    }
    if (!read_chunk(s)) set_error(s, kHttpErrorRead);
  }
  // A connection that ends before the announced length is a failed read, not a whole file.
  if (response->error_code == 0 && total < announced) set_error(s, kHttpErrorRead);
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

// Reads the body into response->body as well as logging about it. It serves requests kept in
// memory and also file requests with an error status, whose body must not end up in the file.
void log_response_content(RequestState* s) {
  HttpResponse* response = s->response;
  DWORD query_error = 0;
  DWORD length = query_content_length(s, &query_error);
  if (query_error != 0) {
    log_number_line("[read_response_content] API call qHttpQueryInfo failed, error: ", query_error);
    // A response without a length header may still have a body, so reading goes on with 1048576 as
    // a guess. Other query errors give 0 and the body is not read.
    length = query_error == ERROR_HTTP_HEADER_NOT_FOUND ? kAssumedBodyLength : 0;
  }
  if (length == 0) return;
  // An announced 1000 gives a buffer of 1032 bytes. Above 1 MiB the announced figure does not set
  // the allocation: it starts at 16384 and buffer_append has to find room for the rest.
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
  ByteBuffer* chunk = s->share->chunk;
  while (read_chunk(s) && chunk->length > 0) {
    if (!buffer_append(body, chunk)) {
      // A body that does not fit in memory is not handed on cut short.
      set_error(s, kHttpErrorRead);
      break;
    }
    total += chunk->length;
  }
  // Taken straight after the loop, before later calls can overwrite it.
  DWORD read_error = GetLastError();
  // Applies when the server announced the length. Against the assumed 1048576 a shorter body would
  // wrongly count as incomplete.
  if (response->error_code == 0 && query_error == 0 && total < length) set_error(s, kHttpErrorRead);  // cut short
  // The response owns the body from here on; response_free releases it.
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
  // Closing cancels a call left pending; WinINet may still be inside it for a while.
  if (s->left_pending) InterlockedExchange(&g_wininet_busy_elsewhere, 1);
  // Children are closed before their parents. The closing notices give back the handles'
  // references, and the run's own reference goes after them.
  if (s->request_handle) qInternetCloseHandle(s->request_handle);
  if (s->connection) qInternetCloseHandle(s->connection);
  if (s->internet) qInternetCloseHandle(s->internet);
  share_release(s->share);
  // Must come before the delete below: the file was opened without sharing, and DeleteFile fails
  // while such a handle is open.
  if (s->file != INVALID_HANDLE_VALUE) {
    FlushFileBuffers(s->file);
    CloseHandle(s->file);
  }
  buffer_free(s->host);
  buffer_free(s->path);
  // A failed download leaves no partial file.
  if (s->request->to_file && s->response->error_code != 0) {
    const char* path = buffer_cstr(s->request->local_path);
    if (path) DeleteFileA(path);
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

RequestRunner* as_runner(void* user_data) {
  return static_cast<RequestRunner*>(user_data);
}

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

void wininet_override_error_dlg(InternetErrorDlgFn replacement) {
  g_error_dlg_override = replacement;
}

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
  auto fn = wininet_entry<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD,
                                             DWORD_PTR)>(kInternetConnectA);
  return fn ? fn(internet, host, port, user, password, service, flags, context) : nullptr;
}

HINTERNET qHttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR version, LPCSTR referrer,
                            LPCSTR* accept_types, DWORD flags, DWORD_PTR context) {
  auto fn = wininet_entry<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD,
                                             DWORD_PTR)>(kHttpOpenRequestA);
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

BOOL qInternetQueryDataAvailable(HINTERNET file, LPDWORD available, DWORD flags, DWORD_PTR context) {
  auto fn = wininet_entry<BOOL(WINAPI*)(HINTERNET, LPDWORD, DWORD, DWORD_PTR)>(kInternetQueryDataAvailable);
  return fn ? fn(file, available, flags, context) : FALSE;
}

INTERNET_STATUS_CALLBACK qInternetSetStatusCallbackA(HINTERNET internet, INTERNET_STATUS_CALLBACK callback) {
  auto fn = wininet_entry<INTERNET_STATUS_CALLBACK(WINAPI*)(HINTERNET, INTERNET_STATUS_CALLBACK)>(
      kInternetSetStatusCallbackA);
  // The fallback is the API's own failure value, not null, since null is a valid answer meaning
  // there was no earlier callback. req_state_connect depends on that difference.
  return fn ? fn(internet, callback) : INTERNET_INVALID_STATUS_CALLBACK;
}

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

// Runs one request to its end on the calling thread. Null means the response itself could not be
// allocated; other failures come back as error_code. The request stays with the caller.
HttpResponse* process_requst(HttpRequest* request) {
  HttpResponse* response = static_cast<HttpResponse*>(heap_alloc_zero(sizeof(HttpResponse)));
  if (!response) return nullptr;
  if (!request || !request->url || request->url->length == 0) {
    response->error_code = kHttpErrorBadUrl;
    return response;
  }
  log_write_text_buffer("[process_requst] start, url:", request->url);
  RequestState state;
  req_state_init(&state, request, response);
  if (req_state_crack_url(&state) && req_state_connect(&state) && req_state_open_request(&state) &&
      req_state_send(&state) && req_state_read_status_code(&state)) {
    uint32_t status = response->status_code;
    bool ok_status = status == HTTP_STATUS_OK || status == HTTP_STATUS_PARTIAL_CONTENT;
    // Set before the body is read, because both readers look at it. A 404 for a file download
    // gives kHttpErrorStatus, its body goes to response->body, and cleanup deletes the local file.
    response->error_code = ok_status ? kHttpOk : kHttpErrorStatus;
    if (request->to_file && ok_status) read_response_file(&state);
    else log_response_content(&state);
  }
  // Runs after success and failure alike, and after the body is read, since it goes by the final
  // error_code when deciding whether the file stays.
  req_state_cleanup(&state);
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
    // The message carries a plain pointer. The request is not freed here, so whoever posted it
    // must keep it alive until the job is over.
    HttpRequest* request = reinterpret_cast<HttpRequest*>(as_word_message(message)->word_b);
    if (request) {
      HttpResponse* response = runner_run_request(runner, request);
      // The flag is read after the request ends, so a late cancel still suppresses the result. A
      // null `done`, from a cancel or a failed allocation, leaves the response here to be freed.
      QueuedMessage* done = runner_is_cancelled(runner) ? nullptr : job_done_message_new(request->id, response);
      if (!done) response_free(response);
      else post_message(nullptr, done);  // an undelivered message releases the response with it
    }
  }
  msg_release(message);
}
