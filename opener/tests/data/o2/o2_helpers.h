// Helpers of the start-up, launch-parameter, client, installer and work-window tests:
// child processes, waiting while pumping messages, signed copies of the test doubles, and
// folders in the Wine prefix that a test creates and removes again.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "opener_test_config.h"
#include "support/test_support.h"

namespace o2_test {

inline std::string build_file(const char* name) {
  return opener_test::host_to_windows_path(kBinaryDirHost) + "\\" + name;
}

// Handles every waiting message of this thread.
inline void pump_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Pumps messages until check() holds or timeout_ms passed; returns the last check().
template <typename Check>
bool wait_until(Check check, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (!check()) {
    if (GetTickCount() - start > timeout_ms) return check();
    pump_messages();
    Sleep(20);
  }
  return true;
}

inline bool wait_for_text(const std::string& path, const std::string& text, DWORD timeout_ms) {
  return wait_until([&] { return opener_test::read_file(path).find(text) != std::string::npos; }, timeout_ms);
}

// Starts a command line; returns the process handle (caller closes) or null.
inline HANDLE start_process(const std::string& command_line, const std::string& directory = std::string()) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  std::string line = command_line;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits for a process (pumping messages) and returns its exit code, or -1 on a time-out.
inline long wait_exit(HANDLE process, DWORD timeout_ms) {
  if (process == nullptr) return -2;
  wait_until([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, timeout_ms);
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code) || code == STILL_ACTIVE) return -1;
  return static_cast<long>(code);
}

// Starts `program` (a copy of a test program) running only the tests of `filter`, with
// O2_CHILD_OUT naming the file the child reports into.
inline HANDLE start_child(const std::string& program, const std::string& filter, const std::string& out) {
  SetEnvironmentVariableA("O2_CHILD_OUT", out.c_str());
  HANDLE process = start_process("\"" + program + "\" --gtest_filter=" + filter);
  SetEnvironmentVariableA("O2_CHILD_OUT", nullptr);
  return process;
}

inline long run_process(const std::string& command_line, DWORD timeout_ms) {
  HANDLE process = start_process(command_line);
  long code = wait_exit(process, timeout_ms);
  if (code == -1) TerminateProcess(process, 99);
  if (process != nullptr) CloseHandle(process);
  return code;
}

// Closes every top-level window of the class and waits until none is left.
inline void close_windows(const char* class_name) {
  for (int i = 0; i < 100; ++i) {
    HWND window = FindWindowA(class_name, nullptr);
    if (window == nullptr) return;
    PostMessageA(window, WM_CLOSE, 0, 0);
    Sleep(50);
  }
}

inline void remove_tree(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string child = path + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(child);
      } else {
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

inline std::string shell_folder(int csidl) {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// Makes a client installation (the four files) in folder; Quon.exe is a signed copy of the
// fake client when signed_client is not empty, else an empty file.
inline bool make_client_folder(const std::string& folder, const std::string& signed_client = std::string(),
                               bool with_libraries = true) {
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  const std::string program = folder + "\\Quon.exe";
  bool ok = signed_client.empty() ? opener_test::write_file(program, "")
                                  : CopyFileA(signed_client.c_str(), program.c_str(), FALSE) != 0;
  if (with_libraries) {
    for (const char* name : {"qChatApp.dll", "qVideoApp.dll", "Qbaselib.dll"}) {
      ok = ok && opener_test::write_file(folder + "\\" + name, "");
    }
  }
  return ok;
}

// A copy of a built test double signed by the maker's test certificate.
inline std::string signed_double(const char* double_name, const std::string& dir, const char* file_name,
                                 opener_test::TestSigner signer = opener_test::TestSigner::kMaker) {
  const std::string out = dir + "\\" + file_name;
  if (!opener_test::sign_test_file(build_file(double_name), out, signer)) return std::string();
  return out;
}

inline void set_file_time(const std::string& path, const SYSTEMTIME& utc) {
  FILETIME time;
  SystemTimeToFileTime(&utc, &time);
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
}

// Now, or `days_back` days ago, in UTC.
inline SYSTEMTIME utc_days_ago(int days_back) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME time;
  SystemTimeToFileTime(&now, &time);
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  value.QuadPart -= static_cast<ULONGLONG>(days_back) * 24ULL * 3600ULL * 10000000ULL;
  time.dwLowDateTime = value.LowPart;
  time.dwHighDateTime = value.HighPart;
  FileTimeToSystemTime(&time, &now);
  return now;
}

inline std::string env(const char* name) {
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n > 0 && n < sizeof(value) ? std::string(value, n) : std::string();
}

}  // namespace o2_test
