// Stand-in for the client installer: records its command line, then runs the steps of its
// settings file (fake_installer.cfg beside the program), one "key=value" line each, in order:
//   record=<path>          record file (default: fake_installer_record.txt beside the program)
//   sleep=<ms>             waits
//   progress=<n>           WM_COPYDATA type 10 with the 4-byte value n
//   error=<n>              WM_COPYDATA type 20 with the 4-byte value n
//   send=<type> <size> <n> WM_COPYDATA of any type with the first <size> bytes of the 4-byte n
//   install=<folder>       copies the fake client (client_source=, default fake_client.exe
//                          beside the program) to <folder>\Quon.exe and adds the three
//                          client libraries; the folder and its parents are created
//   report_installed       WM_COPYDATA type 15 with the installed Quon.exe path (+ zero byte)
//   report_path=<text>     WM_COPYDATA type 15 with the text (+ zero byte)
//   start_installed        starts the installed Quon.exe
// Every send is recorded as "sent <type> <size> -> <answer>". The target window is the
// decimal handle of --ipc_wnd=<n> on the command line.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../fake_client/double_common.h"

namespace {

std::string g_record;

HWND ipc_window(const std::string& command_line) {
  const std::string option = "--ipc_wnd=";
  size_t at = command_line.find(option);
  if (at == std::string::npos) return nullptr;
  long long value = std::atoll(command_line.c_str() + at + option.size());
  return reinterpret_cast<HWND>(static_cast<intptr_t>(value));
}

void send(HWND window, unsigned type, const void* data, DWORD size) {
  COPYDATASTRUCT copy = {};
  copy.dwData = type;
  copy.cbData = size;
  copy.lpData = const_cast<void*>(data);
  DWORD_PTR answer = 0;
  const LRESULT ok =
      SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 10000, &answer);
  opener_double::record_line(g_record, "sent " + std::to_string(type) + " " + std::to_string(size) + " -> " +
                                           (ok ? std::to_string(answer) : std::string("failed")));
}

void send_text(HWND window, unsigned type, const std::string& text) {
  send(window, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void send_int(HWND window, unsigned type, int32_t value, DWORD size) {
  send(window, type, &value, size > 4 ? 4 : size);
}

// Creates the folder and any missing parents.
void make_folders(const std::string& folder) {
  for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1)) {
    CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryA(folder.c_str(), nullptr);
}

bool install(const std::string& folder, const std::string& source) {
  make_folders(folder);
  if (!CopyFileA(source.c_str(), (folder + "\\Quon.exe").c_str(), FALSE)) return false;
  for (const char* name : {"qChatApp.dll", "qVideoApp.dll", "Qbaselib.dll"}) {
    HANDLE f = CreateFileA((folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    CloseHandle(f);
  }
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string dir = opener_double::program_dir();
  const auto steps = opener_double::read_settings(dir + "\\fake_installer.cfg");
  g_record = opener_double::setting(steps, "record", dir + "\\fake_installer_record.txt");
  const std::string source = opener_double::setting(steps, "client_source", dir + "\\fake_client.exe");
  const std::string command_line = GetCommandLineA();
  opener_double::record_line(g_record, "cmdline " + command_line);
  HWND window = ipc_window(command_line);
  std::string installed;
  for (const auto& [key, value] : steps) {
    if (key == "sleep") {
      Sleep(static_cast<DWORD>(std::atoi(value.c_str())));
    } else if (key == "progress") {
      send_int(window, 10, std::atoi(value.c_str()), 4);
    } else if (key == "error") {
      send_int(window, 20, std::atoi(value.c_str()), 4);
    } else if (key == "send") {
      unsigned type = 0, size = 0;
      int number = 0;
      std::sscanf(value.c_str(), "%u %u %d", &type, &size, &number);
      send_int(window, type, number, size);
    } else if (key == "install") {
      const bool ok = install(value, source);
      if (ok) installed = value + "\\Quon.exe";
      opener_double::record_line(g_record, std::string("install ") + (ok ? "ok " : "failed ") + value);
    } else if (key == "report_installed") {
      send_text(window, 15, installed);
    } else if (key == "report_path") {
      send_text(window, 15, value);
    } else if (key == "start_installed") {
      STARTUPINFOA startup = {};
      startup.cb = sizeof(startup);
      PROCESS_INFORMATION process = {};
      std::string line = "\"" + installed + "\"";
      if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
    }
  }
  opener_double::record_line(g_record, "done");
  return 0;
}
