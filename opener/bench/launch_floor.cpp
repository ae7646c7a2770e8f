// Floor of the installed-client benchmark: a bare process that starts the client with
// CreateProcess and ends.
//   launch_floor.exe "CLIENT PATH" ARGUMENTS...   (everything after the program's own name is
//                                                 the client's command line, as written)
// Built a second time as launch_exchange_floor.exe (LAUNCH_FLOOR_EXCHANGE), which first makes
// the launch exchange the opener must make before it may start the client: the same POST
// through WinINet to https://HOST/.
//   launch_exchange_floor.exe HOST "CLIENT PATH" ARGUMENTS...
#include <windows.h>

#include <string>

#ifdef LAUNCH_FLOOR_EXCHANGE
#include "floor_requests.h"
#endif

namespace {

// The command line after its first (possibly quoted) word.
const char* after_first_word(const char* line) {
  const char* p = line;
  if (*p == '"') {
    for (++p; *p != 0 && *p != '"'; ++p) {
    }
    if (*p == '"') ++p;
  } else {
    while (*p != 0 && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  return p;
}

// The client's command line; in the exchange build the exchange comes first (false when it
// failed).
bool client_command_line(std::string* client_line) {
  const char* rest = after_first_word(GetCommandLineA());
#ifdef LAUNCH_FLOOR_EXCHANGE
  const char* client = after_first_word(rest);
  std::string host(rest, client - rest);
  host.erase(host.find_last_not_of(' ') + 1);
  if (!floor_requests::with_connection(host.c_str(), floor_requests::launch_exchange)) return false;
  rest = client;
#endif
  *client_line = rest;
  return true;
}

}  // namespace

int main() {
  std::string line;
  if (!client_command_line(&line)) return 3;
  if (line.empty()) return 2;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
