// Process entry of QuonOpener: the cleanup run, the elevated first run that restarts the
// opener with the desktop user's rights, and the normal run with its main loop.
#include "main/startup.h"

#include "flow/join_flow.h"
#include "platform/byte_buffer.h"
#include "platform/crypto_library.h"
#include "platform/http_request.h"
#include "platform/log.h"
#include "platform/msg_queue.h"
#include "platform/system_library.h"
#include "platform/trust_checks.h"
#include "ui/progress_window.h"

namespace {

// Picks one of three runs from the command line: a cleanup that exits at once, a restart without
// elevation, or the normal run. The normal run opens the log, initialises the flow, creates the
// main sink and a 50 ms timer, then starts the flow. If app_run_with_params returns zero, a
// message loop runs until WM_QUIT supplies the exit code. The timer drains the main queue and
// ticks the worker on the main thread.
constexpr uint32_t kPathBufferSize = 1024;
constexpr uint32_t kLaunchTextSize = 8192;
constexpr UINT kTimerPeriodMs = 50;
constexpr int kDefaultShowState = 10;  // SW_SHOWDEFAULT

MessageSink* g_main_sink = nullptr;

void run_cleanup(const char* command_line) {
  ByteBuffer* target = startup_cleanup_target(command_line);
  if (target != nullptr) startup_cleanup_files(target, 1000);
  buffer_free(target);
  char self[kPathBufferSize];
  const DWORD length = GetModuleFileNameA(nullptr, self, kPathBufferSize);
  // A running program cannot delete its own file, so Windows is asked to remove it at the next
  // restart. A length equal to the buffer size means a truncated path, which is not used.
  if (length > 0 && length < kPathBufferSize) MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void open_log_beside_program() {
  char path[kPathBufferSize];
  const DWORD length = GetModuleFileNameA(nullptr, path, kPathBufferSize);
  if (length == 0 || length >= kPathBufferSize) return;
  ByteBuffer* folder = buffer_new_from(path, length);
  if (folder == nullptr) return;
  // For "C:\a\q.exe" the text then ends after "C:\a".
  buffer_replace_char(folder, '\\', 0, 1, 0);  // cut at the last backslash
  const char* text = buffer_cstr(folder);
  if (text != nullptr) log_open(text);
  buffer_free(folder);
}

void log_start_lines(const char* command_line) {
  log_write_text("Main Start");
  ByteBuffer* line = buffer_new(1024);
  if (line == nullptr) return;
  STARTUPINFOA startup;
  startup.cb = sizeof(startup);
  GetStartupInfoA(&startup);
  // wShowWindow has meaning only when the flag is set.
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : kDefaultShowState;
  buffer_append_text(line, "Command line:");
  if (command_line != nullptr) {
    startup_append_masked(line, command_line);
  } else {
    buffer_append_text(line, "NULL");
  }
  buffer_append_text(line, " Instance:");
  buffer_append_pointer(line, reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)));
  buffer_append_text(line, " Show State:");
  buffer_append_int(line, show);
  log_write(line);
  buffer_free(line);
}

ByteBuffer* launch_text_of(const char* command_line) {
  ByteBuffer* text = buffer_new(kLaunchTextSize);
  if (text == nullptr) return nullptr;
  const uint32_t length = cstr_length(command_line);
  // At most 8191 bytes are taken, leaving one for a terminator; longer command lines are cut.
  buffer_append_bytes(text, command_line, length < kLaunchTextSize ? length : kLaunchTextSize - 1);
  return text;
}

void CALLBACK timer_proc(HWND, UINT, UINT_PTR, DWORD) {
  if (g_main_sink != nullptr) main_queue_drain();
  worker_tick();
}

int run_message_loop() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) continue;
    // The windows take the keys a dialog takes; a key they used is not dispatched.
    if (ui_route_key(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The flow's teardown ends every worker thread before the main queue they post into goes.
void shutdown_sequence() {
  app_uninit();
  // The sink is still null when app_init failed, because it is created afterwards.
  if (g_main_sink != nullptr) msg_sink_destroy(g_main_sink);
  g_main_sink = nullptr;
  log_write_text("Main End");
  wininet_unload();
  log_close();
}

}  // namespace

extern "C" void WINAPI MyMain() {
  // Before anything may load a library by name: the program's folder is often Downloads.
  restrict_library_search_to_system_folder();
  crypto_libraries_preload();
  const char* command_line = GetCommandLineA();
  if (startup_has_text(command_line, kCleanupMarker)) {
    run_cleanup(command_line);
    ExitProcess(0);
  }
  if (!startup_has_text(command_line, kNormalPrivilegeSwitch) && is_running_as_admin() &&
      relaunch_with_normal_privilege()) {
    ExitProcess(0);
  }
  const int mode = startup_choose_launch_mode(command_line);
  open_log_beside_program();
  log_start_lines(command_line);
  if (!app_init(mode)) {
    log_write_text("MyMain Failed to init.");
    shutdown_sequence();
    ExitProcess(1);
  }
  g_main_sink = msg_sink_create(nullptr, dispatch_main_message, 1);
  const UINT_PTR timer = SetTimer(nullptr, 0, kTimerPeriodMs, timer_proc);
  ByteBuffer* launch_text = mode == kLaunchModeUrlArgument ? launch_text_of(command_line) : nullptr;
  int exit_code = 0;
  if (!app_run_with_params(mode, launch_text)) exit_code = run_message_loop();
  if (timer != 0) KillTimer(nullptr, timer);
  shutdown_sequence();
  ExitProcess(static_cast<UINT>(exit_code));
}
