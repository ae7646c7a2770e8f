// Installed-client detection, launch of the client with the meeting link, and the
// hand-over of the link to a running client.
#include "steps/client_launch.h"

#include <shlobj.h>

#include "platform/trust_checks.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "platform/log_masking.h"
#include "platform/message_window.h"

namespace {

LaunchRecord* g_record = nullptr;

constexpr uint32_t kForwardedTextMax = 8192;
constexpr char kClientProduct[] = "Quon";
constexpr char kClientProductVdi[] = "QuonVDI";
constexpr char kClientProgram[] = "Quon.exe";
constexpr const char* kClientFiles[] = {"Quon.exe", "qChatApp.dll", "qVideoApp.dll", "Qbaselib.dll"};
constexpr char kUrlPrefix[] = "--url=";
constexpr char kLaunchPrefix[] = "://win.launch?";
constexpr char kActionArgument[] = " app-launched-by-opener";

struct SearchEntry {
  int root;
  bool vdi;
  const char* subfolder;
};

// First folder that holds the client wins.
constexpr SearchEntry kSearchOrder[] = {
    {kRootProgramFilesX86, false, "bin"}, {kRootProgramFiles, false, "bin"}, {kRootNativeProgramFiles, false, "bin"},
    {kRootRoaming, false, "bin"},         {kRootRoaming, false, "bin_00"},   {kRootRoaming, false, "bin_01"},
    {kRootLocal, false, "bin"},           {kRootLocal, false, "bin_00"},     {kRootLocal, false, "bin_01"},
    {kRootProgramFilesX86, true, "bin"},
};

// Writes `text` with every secret masked.
void log_masked(const ByteBuffer* text) {
  ByteBuffer* line = buffer_new(1024);
  if (line == nullptr) return;
  ByteBuffer* copy = buffer_copy(text);
  const char* raw = copy != nullptr ? buffer_cstr(copy) : nullptr;
  if (raw != nullptr) startup_append_masked(line, raw);
  log_write(line);
  buffer_free(copy);
  buffer_free(line);
}

int32_t find(const ByteBuffer* text, const char* needle) {
  ByteBuffer view;
  buffer_view(needle, cstr_length(needle), &view);
  return buffer_find(text, &view);
}

// Index of the double quote directly in front of "--url=", or -1.
int32_t quoted_url_start(const ByteBuffer* text) {
  if (text == nullptr) return -1;
  return find(text, "\"--url=");
}

bool is_action_request(const ByteBuffer* text) {
  return quoted_url_start(text) < 0 && find(text, "--action=") >= 0 && find(text, "localhost") >= 0 &&
         find(text, "--data=") >= 0;
}

bool folder_query(int root_kind, char* out) {
  int csidl = 0;
  switch (root_kind) {
    case kRootRoaming: csidl = CSIDL_APPDATA; break;
    case kRootLocal: csidl = CSIDL_LOCAL_APPDATA; break;
    case kRootProgramFiles: csidl = CSIDL_PROGRAM_FILES; break;
    case kRootProgramFilesX86: csidl = CSIDL_PROGRAM_FILESX86; break;
    case kRootNativeProgramFiles: {
      const DWORD n = ExpandEnvironmentStringsA("%ProgramW6432%", out, 1024);
      return n > 1 && n <= 1024;
    }
    default: return false;
  }
  return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, out)) && out[0] != 0;
}

// folder + "\\" + name, zero-terminated; null on failure.
ByteBuffer* child_path(const ByteBuffer* folder, const char* name) {
  ByteBuffer* path = buffer_copy(folder);
  if (path == nullptr || !buffer_append_text(path, "\\") || !buffer_append_text(path, name) ||
      buffer_cstr(path) == nullptr) {
    buffer_free(path);
    return nullptr;
  }
  return path;
}

bool is_directory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Appends the launch query with every double quote written as %22, so a query can never
// close the quoted argument early.
bool append_query_escaped(ByteBuffer* out, const ByteBuffer* query) {
  for (uint32_t i = 0; i < query->length; ++i) {
    const bool ok =
        query->data[i] == '"' ? buffer_append_text(out, "%22") : buffer_append_bytes(out, query->data + i, 1);
    if (!ok) return false;
  }
  return true;
}

ByteBuffer* query_argument(const ByteBuffer* query, bool quoted) {
  ByteBuffer* out = buffer_new(query->length + 64);
  if (out == nullptr) return nullptr;
  bool ok = (!quoted || buffer_append_text(out, "\"")) && buffer_append_text(out, kUrlPrefix) &&
            buffer_append_text(out, kClientScheme) && buffer_append_text(out, kLaunchPrefix) &&
            append_query_escaped(out, query) && (!quoted || buffer_append_text(out, "\""));
  if (!ok) {
    buffer_free(out);
    return nullptr;
  }
  return out;
}

// From the quote in front of "--url=" through the last quote of the text. A further
// double quote inside would end the argument early and let the rest of the text add
// arguments of its own, so such a text is refused.
ByteBuffer* url_argument(const ByteBuffer* text, bool quoted) {
  const int32_t first = quoted_url_start(text);
  if (first < 0) return nullptr;
  const int32_t last = buffer_find_char(text, '"', 0, 0, 0) - 1;
  if (last <= first) return nullptr;
  for (int32_t i = first + 1; i < last; ++i) {
    if (text->data[i] == '"') return nullptr;
  }
  if (quoted) return buffer_new_from(text->data + first, static_cast<uint32_t>(last - first + 1));
  return buffer_new_from(text->data + first + 1, static_cast<uint32_t>(last - first - 1));
}

bool starts_with_nocase(const ByteBuffer* b, const char* prefix) {
  const uint32_t n = cstr_length(prefix);
  if (!b || b->length < n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    char c = b->data[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

ByteBuffer* build_launch_query(const ByteBuffer* payload, const ByteBuffer* host_params, char client_kind) {
  const bool has_host = buffer_has_text(host_params);
  if (!buffer_has_text(payload) && client_kind != 'm') return has_host ? buffer_copy(host_params) : nullptr;
  ByteBuffer* query = buffer_new(256);
  if (!query) return nullptr;
  bool ok = !has_host || (buffer_append(query, host_params) && buffer_append_text(query, "&"));
  ok = ok &&
       (buffer_has_text(payload) ? buffer_append(query, payload) : buffer_append_text(query, "action=join&confno="));
  if (!ok) {
    buffer_free(query);
    return nullptr;
  }
  return query;
}

ByteBuffer* client_web_link(const ByteBuffer* link) {
  bool ok =
      (starts_with_nocase(link, "http://") || starts_with_nocase(link, "https://")) && is_allowed_service_url(link);
  // The link goes to the shell as a target: no blanks, controls or quotes.
  for (uint32_t i = 0; ok && i < link->length; ++i) {
    const unsigned char c = static_cast<unsigned char>(link->data[i]);
    ok = c > 0x20 && c != 0x7f && c != '"';
  }
  return ok ? buffer_copy(link) : nullptr;
}

int client_forwarded_mode(const ByteBuffer* text) {
  if (quoted_url_start(text) >= 0) return kLaunchRecordUrlArg;
  if (text != nullptr && is_action_request(text)) return kLaunchRecordAction;
  return kLaunchRecordQuery;
}

ByteBuffer* client_build_argument(const LaunchRecord* record, bool quoted) {
  if (record == nullptr || record->text == nullptr || record->text->length == 0) return nullptr;
  switch (record->mode) {
    case kLaunchRecordQuery: return query_argument(record->text, quoted);
    case kLaunchRecordUrlArg: return url_argument(record->text, quoted);
    case kLaunchRecordAction: return quoted ? buffer_new_from(kActionArgument, sizeof(kActionArgument) - 1) : nullptr;
    default: return nullptr;
  }
}

ByteBuffer* client_install_folder(int root_kind, bool create_product_folder, bool vdi_edition) {
  char folder[1024];
  if (!folder_query(root_kind, folder)) return nullptr;
  ByteBuffer* out = buffer_new(1100);
  if (out == nullptr) return nullptr;
  bool ok = buffer_append_text(out, folder) && buffer_append_text(out, "\\") &&
            buffer_append_text(out, vdi_edition ? kClientProductVdi : kClientProduct);
  if (ok && create_product_folder) {
    const char* path = buffer_cstr(out);
    ok = path != nullptr && (CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  ok = ok && buffer_append_text(out, "\\");
  if (!ok) {
    buffer_free(out);
    return nullptr;
  }
  return out;
}

ByteBuffer* imp_has_quon_under_path(const ByteBuffer* folder) {
  ByteBuffer* base = buffer_copy(folder);
  const char* base_path = base != nullptr ? buffer_cstr(base) : nullptr;
  bool complete = base_path != nullptr && is_directory(base_path);
  for (const char* name : kClientFiles) {
    if (!complete) break;
    ByteBuffer* file = child_path(base, name);
    complete = file != nullptr && GetFileAttributesA(buffer_cstr(file)) != INVALID_FILE_ATTRIBUTES;
    buffer_free(file);
  }
  ByteBuffer* found = complete ? child_path(base, kClientProgram) : nullptr;
  buffer_free(base);
  if (found == nullptr) return nullptr;
  log_write_text("[imp_has_quon_under_path] found quon binaries under: ");
  log_write(found);
  return found;
}

ByteBuffer* client_has_installed_app() {
  ByteBuffer* result = nullptr;
  for (const SearchEntry& entry : kSearchOrder) {
    ByteBuffer* folder = client_install_folder(entry.root, false, entry.vdi);
    if (folder != nullptr && buffer_append_text(folder, entry.subfolder)) {
      result = imp_has_quon_under_path(folder);
    }
    buffer_free(folder);
    if (result != nullptr) break;
  }
  log_write_text("[client_has_installed_app] found path:");
  log_write(result);
  return result;
}

bool store_launch_record(int mode, ByteBuffer* text) {
  if (g_record == nullptr) {
    g_record = static_cast<LaunchRecord*>(heap_alloc(sizeof(LaunchRecord)));
    if (g_record == nullptr) {
      buffer_free(text);
      return false;
    }
    g_record->text = nullptr;
  }
  buffer_free(g_record->text);
  g_record->mode = mode;
  g_record->text = text;
  return true;
}

const LaunchRecord* launch_record() { return g_record; }

void launch_record_free() {
  if (g_record == nullptr) return;
  buffer_free(g_record->text);
  heap_free(g_record);
  g_record = nullptr;
}

bool client_launch_app(const ByteBuffer* path) {
  ByteBuffer* program = buffer_copy(path);
  const char* program_path = program != nullptr ? buffer_cstr(program) : nullptr;
  // Held from its check until its process has started.
  HANDLE held = hold_file_for_start(program_path);
  if (held == INVALID_HANDLE_VALUE || !verify_file_signature(program_path, nullptr)) {
    log_write_text("[client_launch_app] Error! quon app has invalid digital signature.");
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    buffer_free(program);
    return false;
  }
  const bool has_text = g_record != nullptr && g_record->text != nullptr && g_record->text->length > 0;
  ByteBuffer* argument = client_build_argument(g_record, true);
  if (has_text && argument == nullptr && g_record->mode != kLaunchRecordAction) {
    log_write_text("[client_launch_app] Error! launch text cannot be passed as one argument.");
    CloseHandle(held);
    buffer_free(program);
    return false;
  }
  if (argument != nullptr) {
    log_write_text("client_launch_app: ");
    log_write(program);
    log_masked(argument);
  }
  const char* arguments = argument != nullptr ? buffer_cstr(argument) : "";
  const int code = shell_open_target(launch_target_signed_executable, nullptr, program_path, arguments, SW_HIDE);
  CloseHandle(held);
  log_write_text_int("[client_launch_app] Quon app process created, result:", code);
  buffer_free(argument);
  buffer_free(program);
  return code > 32;
}

bool client_notify_running_app_actions() {
  if (g_record == nullptr || g_record->text == nullptr || g_record->text->length == 0) return false;
  HWND window = find_client_window();
  if (window == nullptr) return false;
  if (g_record->mode != kLaunchRecordQuery && g_record->mode != kLaunchRecordUrlArg) return false;
  ByteBuffer* argument = client_build_argument(g_record, false);
  if (argument == nullptr) return false;
  ByteBuffer* message = buffer_new(argument->length + 8);
  const char* text = nullptr;
  if (message != nullptr && buffer_append_text(message, "Quon ") && buffer_append(message, argument)) {
    text = buffer_cstr(message);
  }
  buffer_free(argument);
  if (text == nullptr) {
    buffer_free(message);
    return false;
  }
  COPYDATASTRUCT data;
  data.dwData = 1;
  data.cbData = message->length + 1;
  data.lpData = const_cast<char*>(text);
  // A hung client must not freeze the opener: after kCopyDataTimeoutMs the link counts as
  // refused (logged as -1) and the installed client is started instead.
  DWORD_PTR answer = static_cast<DWORD_PTR>(-1);
  if (!SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                           kCopyDataTimeoutMs, &answer)) {
    answer = static_cast<DWORD_PTR>(-1);
  }
  log_write_text_int("[client_notify_running_app_actions] send message return: ", static_cast<int>(answer));
  log_masked(message);
  buffer_free(message);
  return answer == 0;
}

bool notify_or_launch_client() {
  if (find_client_window() != nullptr && client_notify_running_app_actions()) return true;
  ByteBuffer* path = client_has_installed_app();
  if (path == nullptr) return false;
  const bool launched = client_launch_app(path);
  buffer_free(path);
  return launched;
}

bool handle_forwarded_launch(const ByteBuffer* text) {
  if (text == nullptr) return false;
  const int mode = client_forwarded_mode(text);
  log_masked(text);
  const uint32_t length = text->length < kForwardedTextMax ? text->length : kForwardedTextMax - 1;
  ByteBuffer* copy = buffer_new(kForwardedTextMax);
  if (copy == nullptr || !buffer_append_bytes(copy, text->data, length)) {
    buffer_free(copy);
    return false;
  }
  // A trailing terminator sent with the text is not part of it.
  copy->length = buffer_content_length(copy);
  return store_launch_record(mode, copy);
}

HWND find_client_window() {
  HWND window = FindWindowA(kClientWindowClass, nullptr);
  if (window == nullptr) window = FindWindowA(kClientWindowClass, nullptr);
  return window;
}

ByteBuffer* param_query_local_path() {
  ByteBuffer* folder = client_install_folder(kRootRoaming, true, false);
  if (folder == nullptr) return nullptr;
  if (!buffer_append_text(folder, "QuonDownload") || buffer_cstr(folder) == nullptr) {
    buffer_free(folder);
    return nullptr;
  }
  const BOOL created = CreateDirectoryA(buffer_cstr(folder), nullptr);
  const DWORD error = GetLastError();
  ByteBuffer* line = buffer_new(1024);
  if (line != nullptr) {
    buffer_append_text(line, "[param_query_local_path] path is: ");
    buffer_append(line, folder);
    buffer_append_text(line, " dir create response : ");
    buffer_append_uint(line, created ? 1 : 0);
    buffer_append_text(line, " system error: ");
    buffer_append_uint(line, error);
    log_write(line);
    buffer_free(line);
  }
  if (!buffer_append_text(folder, "\\")) {
    buffer_free(folder);
    return nullptr;
  }
  return folder;
}
