// Downloads one URL to a file through process_requst and prints the time it took.
//   download_bench.exe URL OUTPUT_PATH
// Prints "opener_seconds=<s> bytes=<n> error=<code>".
#include <windows.h>

#include <cstdio>

#include "platform/byte_buffer.h"
#include "platform/http_request.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: download_bench URL OUTPUT_PATH\n");
    return 2;
  }
  HttpRequest* request = request_new();
  request->url = buffer_new_text(argv[1]);
  request->to_file = 1;
  request->local_path = buffer_new_text(argv[2]);
  wininet_load();  // loading the library is not part of the transfer
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  HttpResponse* response = process_requst(request);
  QueryPerformanceCounter(&end);
  WIN32_FILE_ATTRIBUTE_DATA info = {};
  GetFileAttributesExA(argv[2], GetFileExInfoStandard, &info);
  unsigned long long bytes = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  unsigned error = response ? response->error_code : 9999;
  printf("opener_seconds=%.3f bytes=%llu error=%u\n",
         static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart), bytes, error);
  response_free(response);
  request_free(request);
  return error == 0 ? 0 : 1;
}
