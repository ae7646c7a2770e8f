// Floor of the join benchmark: the opener's three requests (the launch answer, the installer
// program and the package) made with WinINet directly, read in 16 KiB pieces into files, one
// after another, and nothing else.
//   wininet_floor.exe HOST FOLDER   (HTTPS on port 443; FOLDER receives both files)
#include <windows.h>
#include <wininet.h>

#include <string>

namespace {

constexpr DWORD kChunkSize = 16 * 1024;
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded;charset=UTF-8";

// Reads the answer to the end, into `out_path` when given.
bool read_answer(HINTERNET request, const std::string& out_path) {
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
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok;
}

bool fetch(HINTERNET connection, const char* verb, const char* path, const std::string& body,
           const std::string& out_path) {
  const DWORD flags =
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_SECURE;
  HINTERNET request = HttpOpenRequestA(connection, verb, path, "HTTP/1.1", "", nullptr, flags, 0);
  if (request == nullptr) return false;
  const bool post = !body.empty();
  const bool ok = HttpSendRequestA(request, post ? kFormHeader : nullptr, post ? static_cast<DWORD>(-1) : 0,
                                   post ? const_cast<char*>(body.data()) : nullptr,
                                   static_cast<DWORD>(body.size())) != FALSE &&
                  read_answer(request, out_path);
  InternetCloseHandle(request);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string folder = argv[2];
  HINTERNET session = InternetOpenA("Quon.Opener.Win 1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = session != nullptr ? InternetConnectA(session, argv[1], INTERNET_DEFAULT_HTTPS_PORT, nullptr,
                                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                                            : nullptr;
  const bool ok = connection != nullptr && fetch(connection, "POST", "/conf/launch", "m=4711", "") &&
                  fetch(connection, "GET", "/files/Installer.exe", "", folder + "\\Installer.exe") &&
                  fetch(connection, "GET", "/files/Quon.msi", "", folder + "\\Quon.msi");
  if (connection != nullptr) InternetCloseHandle(connection);
  if (session != nullptr) InternetCloseHandle(session);
  return ok ? 0 : 1;
}
