// Start-up steps of the program entry: launch-mode choice, the cleanup run's file removal
// and the relaunch with the desktop user's rights.
#include <windows.h>
#include <tlhelp32.h>

#include "main/startup.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "platform/system_library.h"

namespace {

// Counted down while it is above 1 in startup_cleanup_files, so 20 allows at most 19 delete tries.
constexpr uint32_t kCleanupAttempts = 20;
constexpr DWORD kLogonWithProfile = 0x00000001;
// Asks QueryFullProcessImageNameA for the device form of a path, the form expected_explorer_path
// builds. With drive-letter paths the comparison in image_matches would not succeed.
constexpr DWORD kProcessNameNative = 0x00000001;

using CreateProcessWithTokenWFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                                LPPROCESS_INFORMATION);
using ProcessIdToSessionIdFn = BOOL(WINAPI*)(DWORD, DWORD*);
using QueryFullProcessImageNameAFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);

// Loaded on first use by create_process_with_token and not freed here, because the function
// pointer handed out points into this module.
HMODULE g_advapi = nullptr;
ProcessIdToSessionIdFn g_session_of_process = nullptr;

// Wraps both strings in stack views, so nothing is allocated or has to be freed. Gives the byte
// offset of the first match, or -1; the match is case-sensitive.
int32_t text_find(const char* text, const char* needle) {
  if (text == nullptr) return -1;
  ByteBuffer haystack;
  ByteBuffer pattern;
  buffer_view(text, cstr_length(text), &haystack);
  buffer_view(needle, cstr_length(needle), &pattern);
  return buffer_find(&haystack, &pattern);
}

// Walks the snapshot to this process's own entry; 0 means it was not found. The id found may
// belong to a process that has since ended and been replaced, so get_shell_session_token checks it
// with parent_is_older before using it.
DWORD own_parent_process_id(HANDLE snapshot) {
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32 entry;
  // Process32First fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

// The limited right is granted for more processes than the full one, and it is enough for reading
// times and the image path. The caller closes the handle.
HANDLE open_for_query(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id);
  if (process == nullptr) process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  return process;
}

bool creation_time(HANDLE process, FILETIME* created) {
  FILETIME exited, kernel, user;
  return GetProcessTimes(process, created, &exited, &kernel, &user) != 0;
}

// The parent counts only when it was created strictly before this process; a younger
// process holds a reused id.
bool parent_is_older(DWORD parent_id) {
  HANDLE parent = open_for_query(parent_id);
  if (parent == nullptr) return false;
  FILETIME parent_created, own_created;
  // If either creation time cannot be read, the parent counts as not older and the token search
  // ends without a token.
  const bool older = creation_time(parent, &parent_created) && creation_time(GetCurrentProcess(), &own_created) &&
                     CompareFileTime(&parent_created, &own_created) < 0;
  CloseHandle(parent);
  return older;
}

// The export is looked up once and cached; a failed lookup leaves the pointer null, so the next
// call tries again.
bool session_of(DWORD process_id, DWORD* session) {
  if (g_session_of_process == nullptr) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr) {
      g_session_of_process = reinterpret_cast<ProcessIdToSessionIdFn>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "ProcessIdToSessionId")));
    }
  }
  return g_session_of_process != nullptr && g_session_of_process(process_id, session) != 0;
}

// "\Device\HarddiskVolumeN\Windows\explorer.exe" for the Windows directory's drive.
bool expected_explorer_path(char* out, uint32_t size) {
  char windows[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
  // more means the buffer holds no usable path.
  if (length < 2 || length >= MAX_PATH || windows[1] != ':') return false;
  const char drive[3] = {windows[0], ':', 0};
  char device[600];
  // The call fills the buffer with one or more zero-terminated strings, the current mapping first,
  // so reading it as a single C string picks that mapping.
  if (QueryDosDeviceA(drive, device, sizeof(device)) == 0) return false;
  return startup_explorer_device_path(device, windows, out, size);
}

bool image_matches(DWORD process_id, const char* expected) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto query = kernel == nullptr ? nullptr
                                 : reinterpret_cast<QueryFullProcessImageNameAFn>(
                                       reinterpret_cast<void*>(GetProcAddress(kernel, "QueryFullProcessImageNameA")));
  if (query == nullptr) return false;
  HANDLE process = open_for_query(process_id);
  if (process == nullptr) return false;
  char image[520];
  DWORD size = sizeof(image);
  const bool read = query(process, kProcessNameNative, image, &size) != 0;
  CloseHandle(process);
  return read && lstrcmpiA(image, expected) == 0;
}

// The checks run from cheap to costly: the name comes from the snapshot, and a process is opened
// only once its name and session fit. The first match wins; 0 means none.
DWORD find_session_explorer(HANDLE snapshot, DWORD session, const char* expected) {
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    DWORD candidate_session = 0;
    if (lstrcmpiA(entry.szExeFile, "explorer.exe") == 0 && session_of(entry.th32ProcessID, &candidate_session) &&
        candidate_session == session && image_matches(entry.th32ProcessID, expected)) {
      return entry.th32ProcessID;
    }
  }
  return 0;
}

// CreateProcessWithTokenW needs a primary token, hence the duplicate instead of the process's own
// token. Both intermediate handles are closed on each path; the caller closes the returned one.
HANDLE duplicate_primary_token(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id);
  if (process == nullptr) return nullptr;
  HANDLE token = nullptr;
  HANDLE primary = nullptr;
  if (OpenProcessToken(process, TOKEN_DUPLICATE, &token)) {
    if (!DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &primary)) {
      primary = nullptr;
    }
    CloseHandle(token);
  }
  CloseHandle(process);
  return primary;
}

CreateProcessWithTokenWFn create_process_with_token() {
  if (g_advapi == nullptr) {
    g_advapi = load_system_library_safely("advapi32.dll");
  }
  if (g_advapi == nullptr) return nullptr;
  return reinterpret_cast<CreateProcessWithTokenWFn>(
      reinterpret_cast<void*>(GetProcAddress(g_advapi, "CreateProcessWithTokenW")));
}

// UTF-8 to UTF-16; text that is not valid UTF-8 is taken in the ANSI code page.
wchar_t* to_wide(const char* text) {
  UINT code_page = CP_UTF8;
  // With MB_ERR_INVALID_CHARS, malformed UTF-8 makes the call return 0 instead of substituting
  // characters, and that triggers the ANSI fallback below.
  int count = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (count <= 0) {
    code_page = CP_ACP;
    count = MultiByteToWideChar(code_page, 0, text, -1, nullptr, 0);
  }
  if (count <= 0) return nullptr;
  // The length argument -1 makes count include the closing zero: "abc" gives 4, so 8 bytes. The
  // caller releases the block with heap_free.
  auto* wide = static_cast<wchar_t*>(heap_alloc_zero(static_cast<size_t>(count) * sizeof(wchar_t)));
  if (wide == nullptr) return nullptr;
  if (MultiByteToWideChar(code_page, code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text, -1, wide, count) <= 0) {
    heap_free(wide);
    return nullptr;
  }
  return wide;
}

// Also true for a folder. Attributes that cannot be read count as absent, which ends the retry
// loop in startup_cleanup_files.
bool file_exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool startup_has_text(const char* command_line, const char* text) { return text_find(command_line, text) >= 0; }

int startup_choose_launch_mode(const char* command_line) {
  return text_find(command_line, "\"--url=") >= 0 ? kLaunchModeUrlArgument : kLaunchModeFileName;
}

ByteBuffer* startup_cleanup_target(const char* command_line) {
  const int32_t marker = text_find(command_line, kCleanupMarker);
  if (marker < 0) return nullptr;
  // sizeof of the marker counts its closing zero, so 1 is taken off to land on the first byte
  // after the marker.
  const char* start = command_line + marker + sizeof(kCleanupMarker) - 1;
  uint32_t length = 0;
  while (start[length] != 0 && start[length] != '&') ++length;
  if (length == 0) return nullptr;
  ByteBuffer* path = buffer_new_from(start, length);
  // buffer_cstr writes the closing zero now, so a path that cannot be terminated is not handed
  // out. The caller frees the result.
  if (path != nullptr && buffer_cstr(path) == nullptr) {
    buffer_free(path);
    return nullptr;
  }
  return path;
}

void startup_cleanup_files(const ByteBuffer* path, uint32_t retry_delay_ms) {
  // Works on a copy because the argument is const and the log's path is later built by appending
  // to the same buffer.
  ByteBuffer* target = buffer_copy(path);
  const char* file = target != nullptr ? buffer_cstr(target) : nullptr;
  if (file == nullptr) {
    buffer_free(target);
    return;
  }
  // A file still in use cannot be deleted yet, so each failed try waits before the next. The loop
  // also ends when the file has gone by itself.
  for (uint32_t attempts = kCleanupAttempts; file_exists(file) && attempts > 1; --attempts) {
    if (DeleteFileA(file)) break;
    Sleep(retry_delay_ms);
  }
  // Windows resolves ".." textually, so "C:\T\a.exe\..\x.log" means "C:\T\x.log" even after a.exe
  // is deleted. Appending may move the storage, so `file` must not be used from here on;
  // buffer_cstr fetches the pointer anew.
  if (buffer_append_text(target, "\\..\\") && buffer_append_text(target, kLogFileName)) {
    const char* log = buffer_cstr(target);
    if (log != nullptr && file_exists(log)) DeleteFileA(log);
  }
  buffer_free(target);
}

bool startup_explorer_device_path(const char* device, const char* windows, char* out, uint32_t size) {
  if (device == nullptr || windows == nullptr || out == nullptr) return false;
  const uint32_t length = cstr_length(windows);
  // 13 is the length of "\explorer.exe", so the longest folder accepted has 247 characters: 247 +
  // 13 = 260.
  if (length < 2 || windows[1] != ':' || length + 13 >= 261) return false;
  const uint32_t device_length = cstr_length(device);
  // The path after the drive keeps its leading backslash ("\Windows"): the device name has no
  // trailing one, and "\Device\HarddiskVolume3Windows" would name no folder.
  const char* rest = windows + 2;
  const uint32_t rest_length = length - 2;
  const char suffix[] = "\\explorer.exe";
  // The closing zero is not counted. "\Device\HarddiskVolume3" (23) + "\Windows" (8) + 13 gives
  // 44, so `size` must be at least 45.
  const uint32_t total = device_length + rest_length + sizeof(suffix) - 1;
  if (total >= 521 || total >= size) return false;
  mem_copy(out, device, device_length);
  mem_copy(out + device_length, rest, rest_length);
  // Copies sizeof(suffix) bytes, which includes the zero that ends the result.
  mem_copy(out + device_length + rest_length, suffix, sizeof(suffix));
  return true;
}

// Finds this process's parent, takes the parent's session, finds the Explorer of that session and
// duplicates its token. The session is read only after the parent has proved older, since a reused
// id could point into another session. Any step that fails gives null; the caller closes the
// token.
HANDLE get_shell_session_token() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE token = nullptr;
  const DWORD parent = own_parent_process_id(snapshot);
  DWORD session = 0;
  char expected[600];
  if (parent != 0 && parent_is_older(parent) && session_of(parent, &session) &&
      expected_explorer_path(expected, sizeof(expected))) {
    const DWORD explorer = find_session_explorer(snapshot, session, expected);
    if (explorer != 0) token = duplicate_primary_token(explorer);
  }
  CloseHandle(snapshot);
  return token;
}

bool relaunch_with_normal_privilege() {
  HANDLE token = get_shell_session_token();
  if (token == nullptr) return false;
  bool created = false;
  CreateProcessWithTokenWFn create = create_process_with_token();
  ByteBuffer* line = buffer_new(1024);
  // The new process gets this one's full command line plus the switch, so its other arguments
  // survive the restart.
  if (create != nullptr && line != nullptr && buffer_append_text(line, GetCommandLineA()) &&
      buffer_append_text(line, " ") && buffer_append_text(line, kNormalPrivilegeSwitch) &&
      buffer_cstr(line) != nullptr) {
    wchar_t* wide = to_wide(buffer_cstr(line));  // a writable copy
    if (wide != nullptr) {
      STARTUPINFOW startup;
      mem_zero(&startup, sizeof(startup));
      startup.cb = sizeof(startup);
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_SHOWNORMAL;
      PROCESS_INFORMATION process;
      mem_zero(&process, sizeof(process));
      // With no application name, Windows takes the program from the first item of the line. The
      // line must be writable because the call may change it.
      created = create(token, kLogonWithProfile, nullptr, wide, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                       &process) != 0;
      if (created) {
        // Closing these handles does not end the new process; it only drops this process's
        // references to it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
      heap_free(wide);
    }
  }
  buffer_free(line);
  CloseHandle(token);
  return created;
}
