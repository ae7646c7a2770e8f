// The HTTP request engine (process_requst over a WinINet binding loaded at run time from the
// system folder) and the request runner that runs requests on a worker thread.
//
// process_requst blocks its caller until the request is done. The request itself runs on a
// transfer thread of its own with synchronous WinINet, while the caller watches it together
// with the request's stop event and its progress: a stop, or a transfer that moves no byte for
// the stall limit (kOpenerTransferStallSeconds), leaves it at once, and the caller returns (a
// blocked WinINet call cannot be interrupted everywhere: closing its handles from another thread
// does not return it under Wine). See the comment on Transfer in http_request.cpp.
#pragma once

#include <windows.h>
#include <wininet.h>
#include <stdint.h>

#include "platform/byte_buffer.h"
#include "platform/msg_queue.h"
#include "platform/system_library.h"

inline constexpr char kDefaultUserAgent[] = "Quon.Opener.Win 1.0";

// Error codes of a response.
inline constexpr uint32_t kHttpOk = 0;
inline constexpr uint32_t kHttpErrorBadUrl = 1001;
inline constexpr uint32_t kHttpErrorOpen = 1002;
inline constexpr uint32_t kHttpErrorConnect = 1003;
inline constexpr uint32_t kHttpErrorOpenRequest = 1004;
inline constexpr uint32_t kHttpErrorLocalFile = 1005;
inline constexpr uint32_t kHttpErrorSend = 1006;
inline constexpr uint32_t kHttpErrorRead = 1007;
inline constexpr uint32_t kHttpErrorWrite = 1008;
inline constexpr uint32_t kHttpErrorDiskFull = 1009;
inline constexpr uint32_t kHttpErrorStatus = 1010;
inline constexpr uint32_t kHttpErrorCancelled = 1011;

inline constexpr uint32_t kHttpMethodPost = 1;

// Non-zero asks the running download to stop.
using HttpCancelCallback = uint32_t (*)(void* user_data, uint32_t request_id);
using HttpProgressCallback = void (*)(void* user_data, uint32_t request_id, uint32_t content_length,
                                      uint32_t bytes_so_far);

// One request. The buffers belong to the request; request_free releases them all.
struct HttpRequest {
  uint32_t id;
  ByteBuffer* url;
  ByteBuffer* agent;     // none: kDefaultUserAgent
  ByteBuffer** headers;  // heap array of header lines, entries may be none
  uint32_t header_count;
  uint32_t to_file;  // 1: a successful body goes to local_path
  ByteBuffer* local_path;
  uint32_t extra_open_flags;  // added to the fixed WinINet request flags
  void* callback_user_data;
  HttpCancelCallback cancel_callback;
  HttpProgressCallback progress_callback;
  uint32_t method;  // kHttpMethodPost, anything else is GET
  ByteBuffer* body;
  HANDLE stop_event;  // once set, the request is left at once and fails (none: no stop)
};

struct HttpResponse {
  uint32_t status_code;
  uint32_t error_code;
  ByteBuffer* body;  // the body when it was read into memory
};

struct RequestRunner {
  WorkerThread* worker;
  HttpRequest* current_request;
  uint32_t last_percent;
  uint32_t current_request_id;
  CRITICAL_SECTION* lock;  // guards cancel_flag
  uint32_t cancel_flag;
  HANDLE stop;  // manual-reset event set by runner_destroy before it waits for the thread
};

// ---- requests
HttpRequest* request_new();  // zero-filled, next serial id (1 .. 2^30-1, wrapping to 1)
void request_free(HttpRequest* request);
void response_free(HttpResponse* response);
// Adds a copy of a header line to the request; 1 on success.
int request_add_header(HttpRequest* request, const char* line);
HttpResponse* process_requst(HttpRequest* request);

// ---- runner
RequestRunner* runner_create(MessageHandler handler);  // none: run_job_handler
// Stops the runner: cancels it, sets its stop event (an in-flight request leaves its wait and
// fails), then waits for its thread (worker_stop). 1 when the thread ended by itself; 0 when it
// was terminated, and then nothing the killed thread may have held (its lock, its queue, the
// request it ran) is touched again, and WinINet stays loaded.
int runner_destroy(RequestRunner* runner);
// Runs `request` on the runner's thread with the runner's cancel and progress callbacks and its
// stop event; what run_job_handler and other job handlers of a runner call.
HttpResponse* runner_run_request(RequestRunner* runner, HttpRequest* request);
// The finished-job message (msg_job_done): it owns the response until a handler takes it with
// job_done_take_response, and releases it with the record otherwise (an undelivered message).
QueuedMessage* job_done_message_new(uint32_t request_id, HttpResponse* response);
HttpResponse* job_done_take_response(QueuedMessage* message);
int runner_post(RequestRunner* runner, QueuedMessage* message);
int runner_cancel(RequestRunner* runner, uint32_t request_id);
int runner_is_cancelled(RequestRunner* runner);
void run_job_handler(void* runner, QueuedMessage* message);
uint32_t runner_cancel_check(void* runner, uint32_t request_id);
void runner_progress(void* runner, uint32_t request_id, uint32_t content_length, uint32_t done);

// ---- system exports and the WinINet binding
int wininet_load();
void wininet_unload();

// Entry points reached through the binding. Each reports failure (0) when WinINet or the
// entry point is missing; qInternetErrorDlg then reports ERROR_CANCELLED.
BOOL qInternetCloseHandle(HINTERNET handle);
BOOL qInternetCrackUrlA(LPCSTR url, DWORD length, DWORD flags, LPURL_COMPONENTSA components);
HINTERNET qInternetOpenA(LPCSTR agent, DWORD access, LPCSTR proxy, LPCSTR bypass, DWORD flags);
HINTERNET qInternetConnectA(HINTERNET internet, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                            DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET qHttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR path, LPCSTR version, LPCSTR referrer,
                            LPCSTR* accept_types, DWORD flags, DWORD_PTR context);
BOOL qHttpAddRequestHeadersA(HINTERNET request, LPCSTR headers, DWORD length, DWORD modifiers);
BOOL qHttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional, DWORD optional_length);
DWORD qInternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags, LPVOID* data);
BOOL qHttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD buffer_length, LPDWORD index);
BOOL qInternetReadFile(HINTERNET file, LPVOID buffer, DWORD to_read, LPDWORD read);
BOOL qInternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length);

// Rounds of the credential dialog for a 401 or 407 answer; the status of the last round stands.
inline constexpr int kAuthenticationRounds = 5;
// Redirects followed for one request, each to an address that passes the checks of the first.
inline constexpr int kRedirectHops = 5;

// The address a redirect's Location (`length` bytes) leads to, when the request may follow it
// there: an absolute http or https address, or a path on the server asked (`host`, `port`,
// `secure` for https), of an allow-listed host, over https again when `secure`. None otherwise.
ByteBuffer* http_checked_redirect(const char* location, uint32_t length, bool secure, const ByteBuffer* host,
                                  uint16_t port);

// Test seam: a stall limit in milliseconds instead of the build's (0 restores the build's).
void http_override_stall_limit(DWORD milliseconds);

// Test seam: replaces the InternetErrorDlg entry point (none restores the real one), so a
// test can observe the dialog and answer it without a window.
using InternetErrorDlgFn = DWORD(WINAPI*)(HWND, HINTERNET, DWORD, DWORD, LPVOID*);
void wininet_override_error_dlg(InternetErrorDlgFn replacement);
