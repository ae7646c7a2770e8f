// The requests the floors of the join benchmark share with the opener: WinINet directly, one
// session and one kept connection, answers read in the opener's 16 KiB pieces.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

namespace floor_requests {

constexpr DWORD kChunkSize = 16 * 1024;
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded;charset=UTF-8";
constexpr char kAgent[] = "Quon.Opener.Win 1.0";
constexpr char kLaunchBody[] = "m=4711";

// Reads the answer to the end, into `out_path` when given. A file is flushed before it is
// closed, as the opener must flush every download.
inline bool read_answer(HINTERNET request, const std::string& out_path) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!out_path.empty()) {
    file = CreateFileA(out_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
  }
  static char buffer[kChunkSize];
  DWORD got = 0;
  bool ok = true;
  while ((ok = InternetReadFile(request, buffer, kChunkSize, &got) != FALSE) && got > 0) {
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE && !WriteFile(file, buffer, got, &written, nullptr)) ok = false;
  }
  if (file != INVALID_HANDLE_VALUE) {
    FlushFileBuffers(file);
    CloseHandle(file);
  }
  return ok;
}

// One request over HTTPS on `connection`: a form POST when `body` is not empty, else a GET.
inline bool fetch(HINTERNET connection, const char* verb, const char* path, const std::string& body,
                  const std::string& out_path) {
  const DWORD flags =
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_SECURE;
  HINTERNET request = HttpOpenRequestA(connection, verb, path, "HTTP/1.1", "", nullptr, flags, 0);
  if (request == nullptr) return false;
  const bool post = !body.empty();
  const bool ok =
      HttpSendRequestA(request, post ? kFormHeader : nullptr, post ? static_cast<DWORD>(-1) : 0,
                       post ? const_cast<char*>(body.data()) : nullptr, static_cast<DWORD>(body.size())) != FALSE &&
      read_answer(request, out_path);
  InternetCloseHandle(request);
  return ok;
}

// Runs `requests(connection)` on one session and connection to https://HOST/.
template <typename Requests>
bool with_connection(const char* host, Requests requests) {
  HINTERNET session = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = session != nullptr ? InternetConnectA(session, host, INTERNET_DEFAULT_HTTPS_PORT, nullptr,
                                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                                            : nullptr;
  const bool ok = connection != nullptr && requests(connection);
  if (connection != nullptr) InternetCloseHandle(connection);
  if (session != nullptr) InternetCloseHandle(session);
  return ok;
}

// The launch exchange: the POST of "conf/launch", answer read and dropped.
inline bool launch_exchange(HINTERNET connection) { return fetch(connection, "POST", "/conf/launch", kLaunchBody, ""); }

}  // namespace floor_requests
