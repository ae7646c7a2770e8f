// The installer's addresses, its silent start, its reports and its watchdog.
#include "steps/installer.h"

#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "platform/trust_checks.h"
#include "steps/client_launch.h"
#include "steps/launch_params.h"

namespace {

// One record for the current installer run, shared by launch_silent_install, the report handler
// and the watchdog. A launch resets it before the first check that can fail, and a started process
// moves state to kInstallerStarted. A client path or an error report then moves it on, which also
// makes the watchdog leave the run alone.
struct InstallerWatch {
  ByteBuffer* installer_path;
  bool runtime_needed;
  HWND window;
  int state;
  bool progress_seen;
  DWORD start_tick;
};

InstallerWatch g_watch = {};

constexpr uint32_t kCommandLineSize = 1024;
constexpr DWORD kWatchdogDelayMs = 3000;

// Common end of both ways to learn the client's path, the installer's own report and the watchdog.
// The state is set after the callback returns, and also when there is no callback, so the watchdog
// does not report a second time. The path stays with the calling function, which frees it after
// this returns.
void report_client_path(const ByteBuffer* path, const InstallerEvents* events) {
  if (events != nullptr && events->client_found != nullptr) events->client_found(events->user_data, path);
  g_watch.state = kInstallerClientHandled;
}

void handle_client_path(const void* data, uint32_t size, const InstallerEvents* events) {
  ByteBuffer* path = buffer_new_from(data, size);
  if (path == nullptr) return;
  path->length = buffer_content_length(path);  // a sent terminator is not part of the path
  report_client_path(path, events);
  buffer_free(path);
}

int url_allowed(const ByteBuffer* url) { return url && url->length > 0 && is_allowed_service_url(url); }

// Copies the bytes instead of casting the pointer, because message data need not be aligned for an
// int32_t. Both callers have checked that the size is exactly four.
int32_t read_int32(const void* data) {
  int32_t value = 0;
  mem_copy(&value, data, sizeof(value));
  return value;
}

}  // namespace

int installer_select_urls(const ByteBuffer* header, int arm64, int x64, InstallerUrls* out) {
  if (!out) return 0;
  out->program = meeting_lookup_value(header, arm64 ? "wiexe_arm64=" : "wiexe=", 1);
  out->package = meeting_lookup_value(header, arm64 ? "wimsi_arm64=" : "wimsi=", 1);
  out->runtime = meeting_lookup_value(header, "vcred=", 1);
  if (!arm64 && x64) {
    ByteBuffer* program = meeting_lookup_value(header, "wiexe_x64=", 1);
    ByteBuffer* package = meeting_lookup_value(header, "wimsi_x64=", 1);
    // The x64 pair replaces the 32-bit pair as a whole, so a program and a package for different
    // processors are not mixed. If one of the two fails, both are dropped.
    if (url_allowed(program) && url_allowed(package)) {
      buffer_replace(&out->program, program);
      buffer_replace(&out->package, package);
    } else {
      buffer_free(program);
      buffer_free(package);
    }
  }
  return url_allowed(out->program) && url_allowed(out->package) && url_allowed(out->runtime);
}

void installer_urls_free(InstallerUrls* urls) {
  if (!urls) return;
  buffer_free(urls->program);
  buffer_free(urls->package);
  buffer_free(urls->runtime);
  *urls = InstallerUrls{};
}

int installer_state() { return g_watch.state; }
bool installer_progress_seen() { return g_watch.progress_seen; }

ByteBuffer* installer_build_command_line(HWND window, bool runtime_needed) {
  ByteBuffer* line = buffer_new(kCommandLineSize);
  if (line == nullptr) return nullptr;
  // Window handles carry no more than 32 significant bits on 64-bit Windows, so the number still
  // names the window after the cast.
  const int32_t handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(window));
  const bool ok = buffer_append_text(line, "QInstaller --") && buffer_append_text(line, "conf.mode") &&
                  buffer_append_text(line, "=") && buffer_append_text(line, "silent") &&
                  buffer_append_text(line, " --") && buffer_append_text(line, "ipc_wnd") &&
                  buffer_append_text(line, "=") && buffer_append_int(line, handle) &&
                  (!runtime_needed || buffer_append_text(line, " --install_vs2008=true")) &&
                  line->length < kCommandLineSize && buffer_cstr(line) != nullptr;
  if (!ok) {
    buffer_free(line);
    return nullptr;
  }
  return line;
}

bool launch_silent_install(const ByteBuffer* installer_path, bool runtime_needed, HWND window) {
  buffer_free(g_watch.installer_path);
  g_watch.installer_path = buffer_copy(installer_path);
  g_watch.runtime_needed = runtime_needed;
  g_watch.window = window;
  g_watch.state = kInstallerStarting;
  g_watch.progress_seen = false;
  g_watch.start_tick = GetTickCount();
  const char* path = g_watch.installer_path != nullptr ? buffer_cstr(g_watch.installer_path) : nullptr;
  if (path == nullptr) return false;
  // Held from its check until its process has started.
  HANDLE held = hold_file_for_start(path);
  if (held == INVALID_HANDLE_VALUE || !verify_file_signature(path, nullptr)) {
    log_write_text("[launch_silent_install] Error! installer file has invalid digital signature.");
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return false;
  }
  ByteBuffer* command_line = installer_build_command_line(window, runtime_needed);
  if (command_line == nullptr) {
    CloseHandle(held);
    return false;
  }
  log_write(g_watch.installer_path);
  log_write(command_line);
  const int code =
      shell_open_target(launch_target_signed_executable, nullptr, path, buffer_cstr(command_line), SW_HIDE);
  CloseHandle(held);
  buffer_free(command_line);
  log_write_text_int("[launch_silent_install] Installer process created, result:", code);
  if (code <= 32) return false;
  g_watch.state = kInstallerStarted;
  return true;
}

void installer_watchdog_tick(const InstallerEvents* events) {
  if (g_watch.state != kInstallerStarted || g_watch.start_tick == 0 || g_watch.progress_seen ||
      GetTickCount() - g_watch.start_tick <= kWatchdogDelayMs) {
    return;
  }
  if (find_client_window() == nullptr) return;
  ByteBuffer* path = client_has_installed_app();
  if (path == nullptr) return;
  report_client_path(path, events);
  buffer_free(path);
}

bool installer_handle_report(uint32_t type, const void* data, uint32_t size, const InstallerEvents* events) {
  switch (type) {
    case kReportProgress:
      if (data == nullptr || size != 4) return false;
      g_watch.progress_seen = true;
      if (events != nullptr && events->progress != nullptr) events->progress(events->user_data, read_int32(data));
      return true;
    case kReportClientPath:
      if (data == nullptr || size == 0) return false;
      handle_client_path(data, size, events);
      return true;
    case kReportError:
      if (data == nullptr || size != 4) return false;
      g_watch.state = kInstallerError;
      if (events != nullptr && events->failed != nullptr) events->failed(events->user_data, read_int32(data));
      return true;
    default: return false;
  }
}
