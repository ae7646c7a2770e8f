#include "flow/join_flow.h"

#include <opener_settings.h>

#include "flow/join_decisions.h"
#include "platform/byte_buffer.h"
#include "platform/crash_dump.h"
#include "platform/downloader.h"
#include "platform/log.h"
#include "platform/message_window.h"
#include "platform/msg_queue.h"
#include "platform/system_library.h"
#include "platform/system_probes.h"
#include "platform/trust_checks.h"
#include "steps/client_launch.h"
#include "steps/installer.h"
#include "steps/launch_params.h"
#include "steps/meeting_params.h"
#include "steps/self_removal.h"
#include "ui/controls.h"
#include "ui/progress_window.h"

namespace {

constexpr int kModeNoWorker = 4;
constexpr int kStateProgress = 2;
constexpr int kStateInstalling = 3;
constexpr int kStateError = 4;
constexpr int kGrabFocusTicks = 100;   // about 5 s of 50 ms ticks
constexpr int kAnimationTicks = 10;    // the bar moves every 11 ticks
constexpr int kAnimationLastStep = 10;

// Started from the system folder by full path: the opener usually runs from the Downloads
// folder, where a planted "rundll32.exe" would win a search by bare name.
constexpr char kInternetOptionsProgram[] = "rundll32.exe";
constexpr char kInternetOptionsArguments[] = "shell32.dll,Control_RunDLL inetcpl.cpl,,6";

// Installer addresses of a download that could not start, kept for a Retry.
struct PendingDownload {
  ByteBuffer* program_url;
  ByteBuffer* package_url;
  ByteBuffer* runtime_url;
};

// One per process, from init_opener_worker to the teardown.
struct JoinContext {
  UiHandle* ui;
  JoinStage stage;
  int launch_mode;
  HWND work_window;
  MessageWindowHandlers* work_handlers;
  bool exchange_active;     // init_mpi_module succeeded
  bool params_ready;        // a launch query is stored
  bool progress_animation;  // the start animation may move the bar
  PendingDownload pending;  // set while a download that could not start waits for Retry
  ByteBuffer* client_path;  // the client last started or tried, for a Retry
};

// Process-wide state; all of it is touched on the main thread only.
int* g_mode_cell = nullptr;
JoinContext* g_context = nullptr;
HWND g_grab_window = nullptr;
int g_grab_ticks = 0;
int g_animation_ticks = 0;
int g_animation_step = 0;

void post_quit(int code) { PostQuitMessage(code); }

bool progress_allowed() {
  if (g_context == nullptr || g_context->ui == nullptr) return false;
  UiPanelFlags flags = UiPanelFlags::kNone;
  return ui_get_flags(g_context->ui, &flags, nullptr) != 0 && has_any(flags, UiPanelFlags::kProgress);
}

bool set_ui_state(int state, UiPanelFlags flags, const ErrorInfo* info) {
  return g_context != nullptr && ui_set_state(g_context->ui, state, flags, info) != 0;
}

// Back to the progress panel; a window that cannot change ends the run.
bool show_progress_panel() {
  if (set_ui_state(kStateProgress, kUiFlagsDownloading, nullptr)) return true;
  downloader_cancel();
  post_quit(kQuitUiState);
  return false;
}

// ---- what the flow knows ---------------------------------------------------------------

JoinFacts current_facts() {
  JoinFacts facts = {};
  if (g_context == nullptr) return facts;
  facts.stage = g_context->stage;
  facts.exchange_active = g_context->exchange_active;
  facts.params_ready = g_context->params_ready;
  facts.download_pending = g_context->pending.program_url != nullptr;
  return facts;
}

void free_pending_download() {
  if (g_context == nullptr) return;
  buffer_free(g_context->pending.program_url);
  buffer_free(g_context->pending.package_url);
  buffer_free(g_context->pending.runtime_url);
  g_context->pending = {};
}

void remember_client_path(const ByteBuffer* path) {
  if (g_context == nullptr || path == g_context->client_path) return;
  ByteBuffer* copy = buffer_copy(path);
  buffer_free(g_context->client_path);
  g_context->client_path = copy;
}

// ---- carrying out a decision -------------------------------------------------------------

void show_page(PageKind kind, int code) { show_error_page(static_cast<int>(kind), code); }

// Download done: the installer the download manager fetched starts.
void install_fetched_package() {
  ByteBuffer* path = nullptr;
  int runtime_needed = 0;
  if (!downloader_get_result(&path, &runtime_needed)) {
    post_quit(kQuitNoInstaller);
    return;
  }
  install_downloaded_package(path, runtime_needed);
}

bool carry_out(const JoinDecision& decision, const ByteBuffer* client_path, MeetingParamAnswer* answer);

// Retry while installing: the installer starts again; the error panel stays until the next
// state change.
void restart_fetched_package() {
  ByteBuffer* path = nullptr;
  int runtime_needed = 0;
  if (!downloader_get_result(&path, &runtime_needed)) {
    post_quit(kQuitNoInstaller);
    path = nullptr;
    runtime_needed = 0;
  }
  if (!launch_silent_install(path, runtime_needed != 0, g_context->work_window)) {
    carry_out(join_decide(current_facts(), JoinEvent::kInstallerRestartFailed, 0), nullptr, nullptr);
  }
}

bool start_pending_download() {
  PendingDownload& p = g_context->pending;
  ByteBuffer* program = buffer_copy(p.program_url);
  ByteBuffer* package = buffer_copy(p.package_url);
  ByteBuffer* runtime = p.runtime_url != nullptr ? buffer_copy(p.runtime_url) : nullptr;
  return start_installer_download(program, package, runtime) != FALSE;
}

bool start_answered_download(MeetingParamAnswer* answer) {
  // The download takes the three addresses over.
  ByteBuffer* program = answer->installer_url;
  ByteBuffer* package = answer->package_url;
  ByteBuffer* runtime = answer->runtime_url;
  answer->installer_url = answer->package_url = answer->runtime_url = nullptr;
  return start_installer_download(program, package, runtime) != FALSE;
}

// Runs the decided step with its inputs; false when it failed. Steps that fail with their
// own page (the client launch, the installer) show it themselves.
bool run_step(JoinStep step, const ByteBuffer* client_path, MeetingParamAnswer* answer) {
  switch (step) {
    case JoinStep::kNone: return true;
    case JoinStep::kLaunchClient: return launch_found_client(client_path) != FALSE;
    case JoinStep::kStartDownload:
      return answer != nullptr ? start_answered_download(answer) : start_pending_download();
    case JoinStep::kRetryDownload:
      if (!downloader_retry()) {
        log_write_text("[handle_ui_button_clicked] ERROR! Fail to retry download.");
        return true;  // the error panel stays
      }
      show_progress_panel();
      return true;
    case JoinStep::kStartInstaller: install_fetched_package(); return true;
    case JoinStep::kRestartInstaller: restart_fetched_package(); return true;
    case JoinStep::kShowProgress: show_progress_panel(); return true;
  }
  return true;
}

// Carries out a decision: its step, then its page when there is no step or the step failed.
// True when the decision's page showed.
bool carry_out(const JoinDecision& decision, const ByteBuffer* client_path, MeetingParamAnswer* answer) {
  if (g_context == nullptr) return false;
  if (decision.ask_service) request_meeting_params();
  const JoinStage stage_before = g_context->stage;
  if (run_step(decision.step, client_path, answer)) {
    if (decision.step != JoinStep::kNone || decision.page_kind == PageKind::kNone) return false;
  } else if (decision.page_kind == PageKind::kNone) {
    if (decision.step == JoinStep::kStartDownload) {
      carry_out(join_decide(current_facts(), JoinEvent::kDownloadNotStarted, 0), nullptr, nullptr);
    }
    return false;
  } else {
    // The page belongs to the outcome that led to the step, so Retry goes back there.
    g_context->stage = stage_before;
  }
  show_page(decision.page_kind, decision.page_code);
  return true;
}

// ---- step event routines -----------------------------------------------------------------

JoinEvent exchange_event(ExchangeResult result) {
  switch (result) {
    case ExchangeResult::kAccepted: return JoinEvent::kAnswerAccepted;
    case ExchangeResult::kUnanswered: return JoinEvent::kAnswerMissing;
    case ExchangeResult::kRefused: break;
  }
  return JoinEvent::kAnswerRefused;
}

void on_exchange_finished(void* /*user_data*/, ExchangeResult result, int code, MeetingParamAnswer* answer) {
  if (g_context == nullptr) return;
  JoinFacts facts = current_facts();
  ByteBuffer* client = nullptr;
  if (result != ExchangeResult::kRefused) {
    g_context->params_ready = facts.params_ready = true;  // the launch record holds a launch query
    client = client_has_installed_app();
    facts.client_installed = client != nullptr && client->length > 0;
  }
  const bool accepted = result == ExchangeResult::kAccepted;
  if (carry_out(join_decide(facts, exchange_event(result), code), client, accepted ? answer : nullptr)) {
    // The exchange failed after all: a Retry asks the service again.
    g_context->params_ready = false;
    g_context->progress_animation = false;
  }
  buffer_free(client);
}

constexpr ExchangeEvents kExchangeEvents = {nullptr, on_exchange_finished};

void on_download_progress(void* /*user_data*/, int percent) {
  if (g_context == nullptr) return;
  g_context->progress_animation = false;
  if (progress_allowed()) ui_set_progress(g_context->ui, kProgressDownload, percent);
}

int on_download_done(void* /*user_data*/, uint32_t code) {
  if (g_context == nullptr) return 0;
  JoinFacts facts = current_facts();
  JoinEvent event = JoinEvent::kDownloadDone;
  if (code != 0) {
    g_context->progress_animation = false;
    facts.tls_enabled = is_tls11_and_12_enabled();
    event = JoinEvent::kDownloadFailed;
  }
  carry_out(join_decide(facts, event, static_cast<int>(code)), nullptr, nullptr);
  return 0;
}

void ignore_downloader_state(int /*state_code*/) {}

void on_install_progress(void* /*user_data*/, int percent) { installer_report_progress(percent); }

void on_client_found(void* /*user_data*/, const ByteBuffer* path) { launch_found_client(path); }

void on_installer_failed(void* /*user_data*/, int code) { installer_notify_error(code); }

constexpr InstallerEvents kInstallerEvents = {nullptr, on_install_progress, on_client_found,
                                              on_installer_failed};

// ---- the progress window's buttons -------------------------------------------------------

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

void retry() {
  const JoinDecision decision = join_decide(current_facts(), JoinEvent::kRetry, 0);
  // A step that starts something anew shows the progress panel while it runs.
  if ((decision.step == JoinStep::kLaunchClient || decision.step == JoinStep::kStartDownload) &&
      !show_progress_panel()) {
    return;
  }
  ByteBuffer* client = buffer_copy(g_context->client_path);
  carry_out(decision, client, nullptr);
  buffer_free(client);
}

void open_shell_target(LaunchTargetKind kind, const char* target, const char* arguments) {
  int code = shell_open_target(kind, "open", target, arguments, SW_SHOWNORMAL);
  if (code <= 32) log_write_text_int("[handle_ui_button_clicked] shell open failed: ", code);
}

void open_internet_options() {
  ByteBuffer* program = system_folder_path(kInternetOptionsProgram);
  if (program == nullptr) {
    log_write_text_uint("[handle_ui_button_clicked] shell open failed: ", GetLastError());
    return;
  }
  open_shell_target(launch_target_program, buffer_cstr(program), kInternetOptionsArguments);
  buffer_free(program);
}

// ---- the work message window -------------------------------------------------------------

// Deferred requests (message 1225): a forwarded launch request, or a quit request.
void handle_deferred_request(void* /*user_data*/, uint32_t type, const void* data, uint32_t length) {
  if (type == kCopyDataLaunchRequest) {
    ByteBuffer* text = buffer_new_from(data, length);
    // The client is told at once unless a join is still on its way.
    const JoinStage stage = g_context != nullptr ? g_context->stage : JoinStage::kIdle;
    if (text != nullptr) handle_forwarded_launch(text, stage == JoinStage::kIdle || stage == JoinStage::kLaunched);
    buffer_free(text);
  } else if (type == kCopyDataQuitRequest && length > 0 && static_cast<const char*>(data)[0] == 'U') {
    post_quit(0);
  }
}

// ---- set-up and teardown -------------------------------------------------------------------

void free_context() {
  if (g_context == nullptr) return;
  free_pending_download();
  buffer_free(g_context->client_path);
  heap_free(g_context->work_handlers);
  heap_free(g_context);
  g_context = nullptr;
}

bool create_work_window() {
  auto* handlers =
      static_cast<MessageWindowHandlers*>(heap_alloc_zero(sizeof(MessageWindowHandlers)));
  if (handlers == nullptr) return false;
  handlers->user_data = g_context;
  handlers->copy_data_handler = work_msg_copy_data_dispatch;
  handlers->raw_message_hook = work_msg_raw_hook;
  g_context->work_handlers = handlers;
  g_context->work_window = work_msg_window_create(handlers);
  return g_context->work_window != nullptr;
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
  g_context = static_cast<JoinContext*>(heap_alloc_zero(sizeof(JoinContext)));
  if (g_context == nullptr) return 0;
  g_context->launch_mode = launch_mode;
  g_context->ui = ui_create(g_context, post_button);
  if (g_context->ui == nullptr) {
    log_write_text_uint("[init_opener_worker] Fail to init UI, error: ", GetLastError());
    uninit_opener_worker();
    return 0;
  }
  if (!create_work_window()) {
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
    g_context->exchange_active = init_mpi_module(&kExchangeEvents);
    if (!g_context->exchange_active) return 0;
  }
  request_meeting_params();
  g_context->progress_animation = true;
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

// The request runners of the exchange and of the downloads end here, before MyMain
// destroys the main queue they post into.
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
  // Copies first: the download manager takes the texts over even when it cannot start.
  if (program_url != g_context->pending.program_url) {
    free_pending_download();
    g_context->pending = {buffer_copy(program_url), buffer_copy(package_url),
                          runtime_url != nullptr ? buffer_copy(runtime_url) : nullptr};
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
  free_pending_download();
  g_context->stage = JoinStage::kDownloading;
  return TRUE;
}

void install_downloaded_package(const ByteBuffer* installer_path, int runtime_needed) {
  if (g_context == nullptr) return;
  g_context->stage = JoinStage::kInstalling;
  if (!launch_silent_install(installer_path, runtime_needed != 0, g_context->work_window)) {
    carry_out(join_decide(current_facts(), JoinEvent::kInstallerNotStarted, 0), nullptr, nullptr);
    return;
  }
  if (!set_ui_state(kStateInstalling, kUiFlagsInstalling, nullptr)) {
    post_quit(kQuitUiState);
  }
}

void installer_report_progress(int percent) {
  if (progress_allowed()) ui_set_progress(g_context->ui, kProgressInstall, percent);
}

BOOL launch_found_client(const ByteBuffer* client_path) {
  if (g_context == nullptr) return FALSE;
  if (client_path == nullptr || client_path->length == 0) {
    carry_out(join_decide(current_facts(), JoinEvent::kClientPathMissing, 0), nullptr, nullptr);
    return FALSE;
  }
  if (!g_context->params_ready) return FALSE;
  log_write_text_buffer("[launch_found_client] client path: ", client_path);
  remember_client_path(client_path);
  g_context->stage = JoinStage::kLaunching;
  if (!client_launch_app(client_path)) {
    carry_out(join_decide(current_facts(), JoinEvent::kClientNotStarted, 0), nullptr, nullptr);
    return FALSE;
  }
  g_context->stage = JoinStage::kLaunched;
  if (g_context->exchange_active) spawn_self_removal();
  post_quit(0);
  return TRUE;
}

void installer_notify_error(int code) {
  log_write_text_int("[installer_notify_error] error: ", code);
  carry_out(join_decide(current_facts(), JoinEvent::kInstallerFailed, code), nullptr, nullptr);
}

void show_error_page(int kind, int code) {
  const PageKind page = static_cast<PageKind>(kind);
  // Only general and installer pages offer "Join from browser"; the link is looked up then.
  const bool web_link = page != PageKind::kNetwork && open_web_client_link(1) != FALSE;
  ErrorInfo info = join_error_page(page, code, web_link);
  if (!set_ui_state(kStateError, kUiFlagsError, &info)) post_quit(kQuitUiState);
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
      if (g_context->stage == JoinStage::kDownloading) downloader_cancel();
      post_quit(0);
      break;
    case kButtonRetry:
      retry();
      break;
    case kButtonJoinFromBrowser:
      open_web_client_link(0);
      post_quit(0);
      break;
    case kButtonGetSupport:
      open_shell_target(launch_target_web_link, kOpenerSupportUrl, nullptr);
      post_quit(0);
      break;
    case kButtonInternetOptions:
      open_internet_options();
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
  if (g_context != nullptr && g_context->stage == JoinStage::kInstalling) {
    installer_watchdog_tick(&kInstallerEvents);
  }
}

void work_msg_copy_data_dispatch(void* user_data, uint32_t type, const void* data, uint32_t length) {
  if (type == kCopyDataLaunchRequest || type == kCopyDataQuitRequest) {
    work_msg_defer(work_msg_window(), user_data, type, data, length);
    return;
  }
  installer_handle_report(type, data, length, &kInstallerEvents);
}

void work_msg_raw_hook(HWND /*window*/, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  if (message == kMsgForwardToLocalhost) {
    work_msg_forward_to_localhost(wparam);
  } else if (message == kMsgDeferredCopyData) {
    work_msg_handle_deferred(reinterpret_cast<DeferredCopyData*>(wparam), handle_deferred_request, nullptr);
  }
}
