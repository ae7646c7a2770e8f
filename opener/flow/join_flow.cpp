#include "flow/join_flow.h"

#include <opener_settings.h>

#include "steps/client_launch.h"
#include "platform/crash_dump.h"
#include "steps/installer.h"
#include "steps/launch_params.h"
#include "steps/meeting_params.h"
#include "main/startup.h"
#include "platform/trust_checks.h"
#include "platform/byte_buffer.h"
#include "ui/controls.h"
#include "platform/downloader.h"
#include "platform/log.h"
#include "platform/message_window.h"
#include "platform/msg_queue.h"
#include "ui/progress_window.h"

namespace {

constexpr int kModeNoWorker = 4;
constexpr int kStateProgress = 2;
constexpr int kStateInstalling = 3;
constexpr int kStateError = 4;
constexpr int kGrabFocusTicks = 100;   // about 5 s of 50 ms ticks
constexpr int kAnimationTicks = 10;    // the bar moves every 11 ticks
constexpr int kAnimationLastStep = 10;
constexpr int kDiskFull = 10016;
constexpr uint32_t kNetworkDiskFull = 1009;
constexpr uint32_t kNetworkTlsOff = 1012;

constexpr char kInternetOptionsProgram[] = "rundll32.exe";
constexpr char kInternetOptionsArguments[] = "shell32.dll,Control_RunDLL inetcpl.cpl,,6";

// Process-wide state; all of it is touched on the main thread only.
int* g_mode_cell = nullptr;
WorkerContext* g_context = nullptr;
const WorkerRoutines* g_routines = nullptr;
HWND g_grab_window = nullptr;
int g_grab_ticks = 0;
int g_animation_ticks = 0;
int g_animation_step = 0;

void request_forwarder(void* user_data, uint32_t type, const void* data, uint32_t size);

constexpr WorkerRoutines kRoutines = {
    installer_report_progress,
    launch_found_client,
    installer_notify_error,
    request_forwarder,
};

void request_forwarder(void* user_data, uint32_t type, const void* data, uint32_t size) {
  if (g_context == nullptr || data == nullptr || size == 0) return;
  work_msg_defer(g_context->work_window, user_data, type, data, size);
}

bool progress_allowed() {
  if (g_context == nullptr || g_context->ui == nullptr) return false;
  uint32_t flags = 0;
  return ui_get_flags(g_context->ui, &flags, nullptr) != 0 && (flags & kUiFlagProgress) != 0;
}

// Button callback of the progress window: the reaction runs later, from the
// main queue, never inside the window procedure.
void post_button(void* user_data, uint32_t button_code) {
  post_message(nullptr, word_message_new(msg_ui_button, reinterpret_cast<uintptr_t>(user_data),
                                         button_code));
}

void on_button_message(void* /*user_data*/, QueuedMessage* message) {
  if (message == nullptr) return;
  if (message->id == msg_ui_button) {
    handle_ui_button_clicked(static_cast<uint32_t>(as_word_message(message)->word_b));
  }
  msg_release(message);
}

void on_download_progress(void* /*user_data*/, int percent) {
  if (g_context == nullptr) return;
  g_context->progress_animation = 0;
  if (progress_allowed()) ui_set_progress(g_context->ui, kProgressDownload, percent);
}

int on_download_done(void* /*user_data*/, uint32_t code) {
  if (g_context == nullptr) return 0;
  if (code != 0) {
    g_context->progress_animation = 0;
    if (!is_tls11_and_12_enabled()) code = kNetworkTlsOff;
    show_error_page(kErrorKindNetwork, static_cast<int>(code));
    return 0;
  }
  ByteBuffer* path = nullptr;
  int runtime_needed = 0;
  if (!downloader_get_result(&path, &runtime_needed)) {
    worker_post_quit(kQuitNoInstaller);
    return 0;
  }
  install_downloaded_package(path, runtime_needed);
  return 0;
}

void ignore_downloader_state(int /*state_code*/) {}

bool set_ui_state(int state, uint32_t flags, const ErrorInfo* info) {
  return g_context != nullptr && ui_set_state(g_context->ui, state, flags, info) != 0;
}

ErrorInfo error_info_for(int kind, int code) {
  ErrorInfo info;
  mem_zero(&info, sizeof(info));
  info.error_code = static_cast<uint32_t>(code);
  info.show_retry = 1;
  info.show_get_support = 1;
  if (kind == kErrorKindNetwork) {
    if (static_cast<uint32_t>(code) == kNetworkTlsOff) {
      info.title_id = IDS_TLS_REQUIRED;
      info.message_id = IDS_TLS_ADVICE;
      info.error_code = 0;
      info.show_get_support = 0;
      info.show_internet_options = 1;
    } else if (static_cast<uint32_t>(code) == kNetworkDiskFull) {
      info.title_id = IDS_DISK_FULL;
      info.message_id = IDS_FREE_STORAGE;
    } else {
      info.title_id = IDS_NETWORK_FAILED;
      info.message_id = IDS_CHECK_NETWORK;
    }
    return info;
  }
  if (kind == kErrorKindInstaller && code == kDiskFull) {
    info.title_id = IDS_DISK_FULL;
    info.message_id = IDS_FREE_STORAGE;
    return info;
  }
  // General kind (and any kind not listed) or another installer code.
  info.title_id = IDS_UNKNOWN_ERROR;
  info.message_id = IDS_CONTACT_SUPPORT;
  info.show_join_from_browser = open_web_client_link(1) ? 1 : 0;
  return info;
}

void retry_install() {
  ByteBuffer* path = nullptr;
  int runtime_needed = 0;
  if (!downloader_get_result(&path, &runtime_needed)) {
    worker_post_quit(kQuitNoInstaller);
    path = nullptr;
    runtime_needed = 0;
  }
  if (!launch_silent_install(path, runtime_needed != 0, g_context->work_window)) {
    show_error_page(kErrorKindGeneral, kErrInstallerStart);
  }
}

void retry() {
  if (g_context->param_module_active && !g_context->params_ready) request_meeting_params();
  if (g_context->flow_state == kFlowDownloading) {
    if (!downloader_retry()) {
      log_write_text("[handle_ui_button_clicked] ERROR! Fail to retry download.");
      return;
    }
  } else if (g_context->flow_state == kFlowInstalling) {
    retry_install();
    return;  // the error panel stays until the next state change
  }
  if (!set_ui_state(kStateProgress, kUiFlagsDownloading, nullptr)) {
    downloader_cancel();
    worker_post_quit(kQuitUiState);
  }
}

void open_shell_target(LaunchTargetKind kind, const char* target, const char* arguments) {
  int code = shell_open_target(kind, "open", target, arguments, SW_SHOWNORMAL);
  if (code <= 32) log_write_text_int("[handle_ui_button_clicked] shell open failed: ", code);
}

void free_context() {
  if (g_context == nullptr) return;
  heap_free(g_context->work_handlers);
  heap_free(g_context);
  g_context = nullptr;
}

}  // namespace

int app_init(int launch_mode) {
  if (launch_mode == kModeNoWorker) return 0;
  if (launch_mode >= kLaunchModeFileName && launch_mode <= kLaunchModeAction &&
      !init_opener_worker(launch_mode)) {
    log_write_text("[app_init] init_opener_worker failed.");
    return 0;
  }
  auto* cell = static_cast<int*>(heap_alloc_zero(sizeof(int)));
  if (cell == nullptr) return 0;
  *cell = launch_mode;
  g_mode_cell = cell;
  return 1;
}

bool app_run_with_params(int launch_mode, ByteBuffer* launch_text) {
  if (g_mode_cell == nullptr) {
    log_write_text_int("[app_run_with_params] Please init first: ", launch_mode);
    buffer_free(launch_text);
    return true;
  }
  if (!store_launch_record(launch_mode, launch_text)) return true;
  if (launch_mode == kModeNoWorker) return true;
  return !run_opener_worker();
}

void app_uninit() {
  if (g_mode_cell == nullptr || *g_mode_cell != kModeNoWorker) uninit_opener_worker();
  heap_free(g_mode_cell);
  g_mode_cell = nullptr;
  launch_record_free();
}

int init_opener_worker(int launch_mode) {
  // A second opener in url-argument mode does not hand its --url text to the
  // running one: the running opener's work window is message-only and cannot
  // be found among top-level windows, so the single-instance lock decides.
  if (launch_mode == kLaunchModeUrlArgument) g_grab_window = grab_focus_window();
  if (!acquire_single_instance_lock()) {
    ui_activate_existing();
    return 0;
  }
  if (g_context != nullptr) return 1;
  g_context = static_cast<WorkerContext*>(heap_alloc_zero(sizeof(WorkerContext)));
  if (g_context == nullptr) return 0;
  g_context->launch_mode = launch_mode;
  g_context->ui = ui_create(g_context, post_button);
  if (g_context->ui == nullptr) {
    log_write_text_uint("[init_opener_worker] Fail to init UI, error: ", GetLastError());
    uninit_opener_worker();
    return 0;
  }
  g_routines = &kRoutines;
  auto* handlers =
      static_cast<MessageWindowHandlers*>(heap_alloc_zero(sizeof(MessageWindowHandlers)));
  if (handlers == nullptr) {
    uninit_opener_worker();
    return 0;
  }
  handlers->user_data = g_context;
  handlers->copy_data_handler = work_msg_copy_data_dispatch;
  handlers->raw_message_hook = work_msg_raw_hook;
  g_context->work_handlers = handlers;
  g_context->work_window = work_msg_window_create(handlers);
  if (g_context->work_window == nullptr) {
    uninit_opener_worker();
    return 0;
  }
  msg_handler_register(msg_ui_button, g_context, on_button_message);
  install_crash_filter();
  return 1;
}

int run_opener_worker() {
  if (g_context == nullptr) {
    log_write_text("[run_opener_worker] Please init first.");
    return 0;
  }
  if (g_context->launch_mode == kLaunchModeFileName) {
    g_context->param_module_active = init_mpi_module() ? 1 : 0;
    if (!g_context->param_module_active) return 0;
  }
  request_meeting_params();
  g_context->progress_animation = 1;
  if (!set_ui_state(kStateProgress, kUiFlagsDownloading, nullptr)) {
    log_write_text_uint("[run_opener_worker] Fail to update UI style, error: ", GetLastError());
    downloader_cancel();
    return 0;
  }
  if (!ui_show(g_context->ui)) {
    log_write_text_uint("[run_opener_worker] Fail to show UI, error: ", GetLastError());
    downloader_cancel();
    return 0;
  }
  return 1;
}

void uninit_opener_worker() {
  mpi_module_destroy();
  msg_handler_unregister(msg_ui_button);
  downloader_uninit();
  if (g_context != nullptr) {
    destroy_window_if_valid(g_context->work_window);
    g_context->work_window = nullptr;
    ui_destroy(g_context->ui);
    g_context->ui = nullptr;
  }
  destroy_window_if_valid(g_grab_window);
  g_grab_window = nullptr;
  g_routines = nullptr;
  msg_handler_table_free();
  free_context();
}

BOOL start_installer_download(ByteBuffer* program_url, ByteBuffer* package_url,
                              ByteBuffer* runtime_url) {
  if (g_context == nullptr || program_url == nullptr || package_url == nullptr) {
    buffer_free(program_url);
    buffer_free(package_url);
    buffer_free(runtime_url);
    return FALSE;
  }
  ByteBuffer* folder = param_query_local_path();
  if (!downloader_init(program_url, package_url, g_context, on_download_progress, on_download_done,
                       ignore_downloader_state, folder, runtime_url)) {
    log_write_text_uint("[run_opener_worker] Fail to init downloader, error: ", GetLastError());
    return FALSE;
  }
  if (!downloader_run()) {
    log_write_text("[run_opener_worker] Fail to start run downloader");
    return FALSE;
  }
  g_context->flow_state = kFlowDownloading;
  return TRUE;
}

void install_downloaded_package(const ByteBuffer* installer_path, int runtime_needed) {
  if (g_context == nullptr) return;
  g_context->flow_state = kFlowInstalling;
  if (!launch_silent_install(installer_path, runtime_needed != 0, g_context->work_window)) {
    show_error_page(kErrorKindInstaller, kErrInstallerStart);
    return;
  }
  if (!set_ui_state(kStateInstalling, kUiFlagsInstalling, nullptr)) {
    worker_post_quit(kQuitUiState);
  }
}

void installer_report_progress(int percent) {
  if (progress_allowed()) ui_set_progress(g_context->ui, kProgressInstall, percent);
}

BOOL launch_found_client(const ByteBuffer* client_path) {
  if (g_context == nullptr) return FALSE;
  if (client_path == nullptr || client_path->length == 0) {
    show_error_page(kErrorKindGeneral, kErrNoClientPath);
    return FALSE;
  }
  if (!g_context->params_ready) return FALSE;
  log_write_text_buffer("[launch_found_client] client path: ", client_path);
  g_context->flow_state = kFlowLaunching;
  if (!client_launch_app(client_path)) {
    show_error_page(kErrorKindGeneral, kErrClientLaunch);
    return FALSE;
  }
  g_context->flow_state = kFlowLaunched;
  if (g_context->param_module_active) spawn_self_removal();
  worker_post_quit(0);
  return TRUE;
}

void installer_notify_error(int code) {
  log_write_text_int("[installer_notify_error] error: ", code);
  show_error_page(kErrorKindInstaller, code);
}

void show_error_page(int kind, int code) {
  ErrorInfo info = error_info_for(kind, code);
  if (!set_ui_state(kStateError, kUiFlagsError, &info)) worker_post_quit(kQuitUiState);
}

BOOL open_web_client_link(int test_only) {
  // Only an http(s) link on an allow-listed host is offered: the link is not
  // covered by the signature of the answer.
  ByteBuffer* link = meeting_web_client_link();
  if (link == nullptr || link->length == 0) {
    buffer_free(link);
    return FALSE;
  }
  if (!test_only) open_shell_target(launch_target_web_link, buffer_cstr(link), nullptr);
  buffer_free(link);
  return TRUE;
}

void handle_ui_button_clicked(uint32_t button_code) {
  if (g_context == nullptr) return;
  switch (button_code) {
    case kButtonLeaveConfirmed:
      if (g_context->flow_state == kFlowDownloading) downloader_cancel();
      worker_post_quit(0);
      break;
    case kButtonRetry:
      retry();
      break;
    case kButtonJoinFromBrowser:
      open_web_client_link(0);
      worker_post_quit(0);
      break;
    case kButtonGetSupport:
      open_shell_target(launch_target_web_link, kOpenerSupportUrl, nullptr);
      worker_post_quit(0);
      break;
    case kButtonInternetOptions:
      open_shell_target(launch_target_program, kInternetOptionsProgram,
                        kInternetOptionsArguments);
      break;
    default:
      break;
  }
}

void worker_tick() {
  if (g_mode_cell == nullptr || *g_mode_cell == kModeNoWorker) return;
  if (g_grab_window != nullptr && ++g_grab_ticks > kGrabFocusTicks) {
    destroy_window_if_valid(g_grab_window);
    g_grab_window = nullptr;
  }
  // Like every progress value, the animation reaches the window only while the
  // flags allow progress, so nothing shows through an error page.
  if (g_context != nullptr && g_context->ui != nullptr && g_context->progress_animation &&
      progress_allowed() && g_animation_step < kAnimationLastStep &&
      ++g_animation_ticks > kAnimationTicks) {
    ++g_animation_step;
    ui_set_progress(g_context->ui, kProgressPlain, g_animation_step);
    g_animation_ticks = 0;
  }
  installer_watchdog_tick();
}

WorkerContext* worker_context() { return g_context; }

const WorkerRoutines* worker_routines() { return g_routines; }

int worker_flow_state() { return g_context != nullptr ? g_context->flow_state : kFlowIdle; }

void worker_set_params_ready(int ready) {
  if (g_context != nullptr) g_context->params_ready = ready;
}

void worker_set_progress_animation(int on) {
  if (g_context != nullptr) g_context->progress_animation = on;
}

void worker_post_quit(int code) { PostQuitMessage(code); }
