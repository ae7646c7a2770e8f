// Floor of the installed-client benchmark: a bare process that starts the client with
// CreateProcess and ends.
//   launch_floor.exe "CLIENT PATH" ARGUMENTS...   (everything after the program's own name is
//                                                 the client's command line, as written)
#include <windows.h>

#include <string>

namespace {

// The command line after the program's own (possibly quoted) name.
std::string rest_of_command_line() {
  const char* line = GetCommandLineA();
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

}  // namespace

int main() {
  std::string line = rest_of_command_line();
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
