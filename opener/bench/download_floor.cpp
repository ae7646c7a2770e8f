// Floor of the download benchmark: one URL fetched with synchronous WinINet directly, read in
// the opener's 16 KiB pieces into a file that is flushed before it is closed, and nothing else.
//   download_floor.exe URL OUTPUT_PATH
// Prints "floor_seconds=<s> bytes=<n>".
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char host[256] = {}, path[2048] = {}, extra[2048] = {};
  URL_COMPONENTSA parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof extra;
  if (!InternetCrackUrlA(argv[1], 0, 0, &parts)) return 1;
  strncat(path, extra, sizeof path - strlen(path) - 1);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  HINTERNET internet = InternetOpenA("Quon.Opener.Win 1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectA(internet, host, parts.nPort, "", "", INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", path, "HTTP/1.1", "", nullptr,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  bool ok = request && HttpSendRequestA(request, nullptr, 0, nullptr, 0);
  HANDLE file = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  static char buffer[16384];
  unsigned long long bytes = 0;
  DWORD got = 0, written = 0;
  while (ok && (ok = InternetReadFile(request, buffer, sizeof buffer, &got) != FALSE) && got > 0) {
    ok = WriteFile(file, buffer, got, &written, nullptr) != FALSE;
    bytes += got;
  }
  FlushFileBuffers(file);
  CloseHandle(file);
  QueryPerformanceCounter(&end);
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(internet);
  printf("floor_seconds=%.3f bytes=%llu\n",
         static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart), bytes);
  return ok ? 0 : 1;
}
