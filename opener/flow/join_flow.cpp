#include "flow/join_flow.h"

#include <opener_settings.h>

#include <initializer_list>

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

// Mode 4 lies outside LaunchMode on purpose: the entry points keep the mode numbers they have
// always taken, and 4 means "no worker": app_init refuses it, and no worker is run or torn down.
constexpr int kModeNoWorker = 4;
// The panel states of ui_set_state keep the numbers the progress window has always taken
// (2 progress, 3 installing, 4 error page); the window decides what each shows.
constexpr int kStateProgress = 2;
constexpr int kStateInstalling = 3;
constexpr int kStateError = 4;
constexpr int kGrabFocusTicks = 100;  // about 5 s of 50 ms ticks
constexpr int kAnimationTicks = 10;   // the bar moves every 11 ticks
constexpr int kAnimationLastStep = 10;

// Started from the system folder by full path: the opener usually runs from the Downloads
// folder, where a planted "rundll32.exe" would win a search by bare name.
constexpr char kInternetOptionsProgram[] = "rundll32.exe";
constexpr char kInternetOptionsArguments[] = "shell32.dll,Control_RunDLL inetcpl.cpl,,6";

// One per process, from init_opener_worker to the teardown: what the steps take as inputs.
// What the decisions read lives in the run (g_run).
struct JoinContext {
  UiHandle* ui;
  int launch_mode;
  HWND work_window;
  MessageWindowHandlers* work_handlers;
  bool progress_animation;   // the start animation may move the bar
  InstallerUrls pending;     // the installer addresses of the download still to start
  ByteBuffer* client_path;   // the client found last, for its start and a Retry
  ByteBuffer* launch_query;  // the launch query of the last answer, until it is stored
  ByteBuffer* web_link;      // the accepted answer's web-client link, when it may be opened
};

// Process-wide state; all of it is touched on the main thread only.
int* g_mode_cell = nullptr;
JoinContext* g_context = nullptr;
// The run: set up by init_opener_worker. Without a worker (requests that reach a work window of
// a flow never started) it stands idle: no window, no exchange.
JoinRun g_run = {};
HWND g_grab_window = nullptr;
int g_grab_ticks = 0;
int g_animation_ticks = 0;
int g_animation_step = 0;

bool progress_allowed() {
  if (g_context == nullptr || g_context->ui == nullptr) return false;
  UiPanelFlags flags = UiPanelFlags::kNone;
  return ui_get_flags(g_context->ui, &flags, nullptr) != 0 && has_any(flags, UiPanelFlags::kProgress);
}

bool set_ui_state(int state, UiPanelFlags flags, const ErrorInfo* info) {
  return g_context != nullptr && ui_set_state(g_context->ui, state, flags, info) != 0;
}

JoinRun* the_run();

void handle(JoinEvent event, int code = 0, bool client_path_given = false) {
  join_handle(the_run(), event, code, client_path_given);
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

// ---- the step routines -------------------------------------------------------------------
// Each routine serves the steps of one part of the world; the action says which step.

bool show_window() {
  if (g_context == nullptr) return false;
  g_context->progress_animation = true;
  if (!set_ui_state(kStateProgress, kUiFlagsDownloading, nullptr)) {
    log_write_text_uint("[run_opener_worker] Fail to update UI style, error: ", GetLastError());
    return false;
  }
  if (!ui_show(g_context->ui)) {
    log_write_text_uint("[run_opener_worker] Fail to show UI, error: ", GetLastError());
    return false;
  }
  return true;
}

bool window_step(void*, const JoinAction* a) {
  switch (a->step) {
    case JoinStep::kShowWindow: return show_window();
    case JoinStep::kShowInstalling: return set_ui_state(kStateInstalling, kUiFlagsInstalling, nullptr);
    case JoinStep::kShowPage: return show_error_page(static_cast<int>(a->kind), a->code);
    default: return set_ui_state(kStateProgress, kUiFlagsDownloading, nullptr);
  }
}

bool exchange_step(void*, const JoinAction* a) {
  if (g_context == nullptr) return false;
  if (a->step == JoinStep::kStoreLaunchQuery) {
    ByteBuffer* query = g_context->launch_query;
    g_context->launch_query = nullptr;
    return store_launch_record(kLaunchRecordQuery, query);
  }
  if (a->step == JoinStep::kForgetAnswer) {
    meeting_params_forget_answer();
    buffer_replace(&g_context->web_link, nullptr);
    g_context->progress_animation = false;
    return true;
  }
  request_meeting_params();
  return true;
}

bool client_step(void*, const JoinAction* a) {
  if (a->step == JoinStep::kTellClient) {
    notify_or_launch_client();
  } else if (a->step == JoinStep::kRemoveSelf) {
    spawn_self_removal();
  } else {
    const ByteBuffer* path = g_context != nullptr ? g_context->client_path : nullptr;
    if (path == nullptr || path->length == 0) return false;
    log_write_text_buffer("[launch_found_client] client path: ", path);
    return client_launch_app(path);
  }
  return true;
}

bool download_step(void*, const JoinAction* a) {
  switch (a->step) {
    case JoinStep::kStartDownload: {
      if (g_context == nullptr) return false;
      const InstallerUrls& p = g_context->pending;
      return start_installer_download(buffer_copy(p.program), buffer_copy(p.package),
                                      p.runtime != nullptr ? buffer_copy(p.runtime) : nullptr) != FALSE;
    }
    case JoinStep::kRetryDownload:
      if (downloader_retry()) return true;
      log_write_text("[handle_ui_button_clicked] ERROR! Fail to retry download.");
      return false;
    case JoinStep::kStartInstaller: {
      ByteBuffer* path = nullptr;
      int runtime_needed = 0;
      return downloader_get_result(&path, &runtime_needed) && install_downloaded_package(path, runtime_needed);
    }
    default: downloader_cancel(); return true;
  }
}

// The steps that leave the window's hands: opening a page or tool, and quitting.
bool outside_step(void*, const JoinAction* a) {
  switch (a->step) {
    case JoinStep::kOpenWebClient: open_web_client_link(0); break;
    case JoinStep::kOpenSupport: open_shell_target(launch_target_web_link, kOpenerSupportUrl, nullptr); break;
    case JoinStep::kOpenInternetOptions: open_internet_options(); break;
    default: PostQuitMessage(a->code); break;
  }
  return true;
}

bool find_client(void*) {
  ByteBuffer* client = client_has_installed_app();
  const bool found = client != nullptr && client->length > 0;
  if (g_context != nullptr)
    buffer_replace(&g_context->client_path, client);
  else
    buffer_free(client);
  return found;
}

bool tls_enabled(void*) { return is_tls11_and_12_enabled(); }

bool installer_fetched(void*) { return downloader_get_result(nullptr, nullptr) != 0; }

constexpr JoinSteps make_steps() {
  JoinSteps s = {};
  auto bind = [&s](JoinStep step, JoinStepRoutine routine) { s.routines[static_cast<int>(step)] = routine; };
  for (JoinStep step :
       {JoinStep::kShowWindow, JoinStep::kShowProgress, JoinStep::kShowInstalling, JoinStep::kShowPage}) {
    bind(step, window_step);
  }
  for (JoinStep step :
       {JoinStep::kAskService, JoinStep::kAskAgain, JoinStep::kForgetAnswer, JoinStep::kStoreLaunchQuery}) {
    bind(step, exchange_step);
  }
  for (JoinStep step : {JoinStep::kLaunchClient, JoinStep::kRemoveSelf, JoinStep::kTellClient}) {
    bind(step, client_step);
  }
  for (JoinStep step :
       {JoinStep::kStartDownload, JoinStep::kRetryDownload, JoinStep::kCancelDownload, JoinStep::kStartInstaller}) {
    bind(step, download_step);
  }
  for (JoinStep step :
       {JoinStep::kOpenWebClient, JoinStep::kOpenSupport, JoinStep::kOpenInternetOptions, JoinStep::kQuit}) {
    bind(step, outside_step);
  }
  s.find_client = find_client;
  s.tls_enabled = tls_enabled;
  s.installer_fetched = installer_fetched;
  return s;
}

constexpr JoinSteps kSteps = make_steps();

JoinRun* the_run() {
  if (g_run.steps == nullptr) join_run_init(&g_run, &kSteps, false, false);
  return &g_run;
}

// ---- step event routines -----------------------------------------------------------------

JoinEvent exchange_event(ExchangeResult result) {
  switch (result) {
    case ExchangeResult::kAccepted: return JoinEvent::kAnswerAccepted;
    case ExchangeResult::kUnanswered: return JoinEvent::kAnswerMissing;
    case ExchangeResult::kEmpty: return JoinEvent::kAnswerEmpty;
    case ExchangeResult::kRefused: break;
  }
  return JoinEvent::kAnswerRefused;
}

// Keeps what the steps that may follow need: the launch query (the fallback query without an
// answer), and an accepted answer's installer addresses and web-client link.
void on_exchange_finished(void*, ExchangeReport* report) {
  if (g_context == nullptr) return;
  MeetingParamAnswer* answer = report->answer;
  const bool accepted = report->result == ExchangeResult::kAccepted && answer != nullptr;
  if (report->result != ExchangeResult::kRefused) {
    buffer_replace(&g_context->launch_query,
                   build_launch_query(accepted ? answer->payload : nullptr, accepted ? answer->host_params : nullptr,
                                      report->client_kind));
  }
  if (accepted) {
    installer_urls_free(&g_context->pending);
    g_context->pending = answer->urls;
    answer->urls = InstallerUrls{};
    buffer_replace(&g_context->web_link, client_web_link(answer->web_link));
  }
  handle(exchange_event(report->result), report->code);
}

constexpr ExchangeEvents kExchangeEvents = {nullptr, on_exchange_finished};
constexpr ExchangeMessages kExchangeMessages = {kMsgLaunchRequest, kMsgLaunchResult};

void on_download_progress(void* /*user_data*/, int percent) {
  if (g_context == nullptr) return;
  g_context->progress_animation = false;
  if (progress_allowed()) ui_set_progress(g_context->ui, kProgressDownload, percent);
}

int on_download_done(void* /*user_data*/, uint32_t code) {
  if (g_context == nullptr) return 0;
  if (code != 0) g_context->progress_animation = false;
  handle(code != 0 ? JoinEvent::kDownloadFailed : JoinEvent::kDownloadDone, static_cast<int>(code));
  return 0;
}

void ignore_downloader_state(int /*state_code*/) {}

void on_install_progress(void* /*user_data*/, int percent) { installer_report_progress(percent); }

void on_client_found(void* /*user_data*/, const ByteBuffer* path) { launch_found_client(path); }

void on_installer_failed(void* /*user_data*/, int code) { installer_notify_error(code); }

constexpr InstallerEvents kInstallerEvents = {nullptr, on_install_progress, on_client_found, on_installer_failed};

// ---- the progress window's buttons -------------------------------------------------------

// Button callback of the progress window: the reaction runs later, from the
// main queue, never inside the window procedure.
void post_button(void* user_data, uint32_t button_code) {
  post_message(nullptr, word_message_new(kMsgUiButton, reinterpret_cast<uintptr_t>(user_data), button_code));
}

void on_button_message(void* /*user_data*/, QueuedMessage* message) {
  if (message == nullptr) return;
  if (message->id == kMsgUiButton) {
    handle_ui_button_clicked(static_cast<uint32_t>(as_word_message(message)->word_b));
  }
  msg_release(message);
}

// ---- the work message window -------------------------------------------------------------

// Deferred requests (message 1225): a forwarded launch request, or a quit request.
void handle_deferred_request(void* /*user_data*/, uint32_t type, const void* data, uint32_t length) {
  if (type == kCopyDataLaunchRequest) {
    ByteBuffer* text = buffer_new_from(data, length);
    const bool taken = text != nullptr && handle_forwarded_launch(text);
    buffer_free(text);
    if (taken) handle(JoinEvent::kLaunchForwarded);
  } else if (type == kCopyDataQuitRequest && length > 0 && static_cast<const char*>(data)[0] == 'U') {
    handle(JoinEvent::kQuitRequested);
  }
}

// ---- set-up and teardown -------------------------------------------------------------------

void free_context() {
  if (g_context == nullptr) return;
  installer_urls_free(&g_context->pending);
  buffer_free(g_context->client_path);
  buffer_free(g_context->launch_query);
  buffer_free(g_context->web_link);
  heap_free(g_context->work_handlers);
  heap_free(g_context);
  g_context = nullptr;
}

bool create_work_window() {
  auto* handlers = static_cast<MessageWindowHandlers*>(heap_alloc_zero(sizeof(MessageWindowHandlers)));
  if (handlers == nullptr) return false;
  handlers->user_data = g_context;
  handlers->copy_data_handler = work_msg_copy_data_dispatch;
  handlers->raw_message_hook = work_msg_raw_hook;
  g_context->work_handlers = handlers;
  g_context->work_window = work_msg_window_create(kWorkWindowClass, handlers);
  return g_context->work_window != nullptr;
}

}  // namespace

const JoinSteps* join_steps() { return &kSteps; }

int app_init(int launch_mode) {
  if (launch_mode == kModeNoWorker) return 0;
  if (launch_mode >= kLaunchModeFileName && launch_mode <= kLaunchModeAction && !init_opener_worker(launch_mode)) {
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
  join_run_init(&g_run, &kSteps, launch_mode == kLaunchModeFileName, false);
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
  msg_handler_register(kMsgUiButton, g_context, on_button_message);
  install_crash_filter();
  return 1;
}

int run_opener_worker() {
  if (g_context == nullptr) {
    log_write_text("[run_opener_worker] Please init first.");
    return 0;
  }
  JoinRun& run = g_run;
  if (run.file_name_mode) run.exchange_active = init_mpi_module(&kExchangeEvents, &kExchangeMessages);
  join_handle(&run, JoinEvent::kStart, 0);
  return run.ended_early ? 0 : 1;
}

// The request runners of the exchange and of the downloads end here, before MyMain
// destroys the main queue they post into.
void uninit_opener_worker() {
  mpi_module_destroy();
  msg_handler_unregister(kMsgUiButton);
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
  g_run = JoinRun{};
}

BOOL start_installer_download(ByteBuffer* program_url, ByteBuffer* package_url, ByteBuffer* runtime_url) {
  if (g_context == nullptr || program_url == nullptr || package_url == nullptr) {
    buffer_free(program_url);
    buffer_free(package_url);
    buffer_free(runtime_url);
    return FALSE;
  }
  ByteBuffer* folder = param_query_local_path();
  if (!downloader_init(&kInstallerDownloadFiles, program_url, package_url, g_context, on_download_progress,
                       on_download_done, ignore_downloader_state, folder, runtime_url)) {
    log_write_text_uint("[run_opener_worker] Fail to init downloader, error: ", GetLastError());
    return FALSE;
  }
  if (!downloader_run()) {
    log_write_text("[run_opener_worker] Fail to start run downloader");
    return FALSE;
  }
  installer_urls_free(&g_context->pending);
  return TRUE;
}

bool install_downloaded_package(const ByteBuffer* installer_path, int runtime_needed) {
  return g_context != nullptr && launch_silent_install(installer_path, runtime_needed != 0, g_context->work_window);
}

void installer_report_progress(int percent) {
  if (progress_allowed()) ui_set_progress(g_context->ui, kProgressInstall, percent);
}

BOOL launch_found_client(const ByteBuffer* client_path) {
  if (g_context == nullptr) return FALSE;
  const bool given = client_path != nullptr && client_path->length > 0;
  if (given && client_path != g_context->client_path) buffer_replace(&g_context->client_path, buffer_copy(client_path));
  handle(JoinEvent::kClientFound, 0, given);
  return g_run.stage == JoinStage::kLaunched;
}

void installer_notify_error(int code) {
  log_write_text_int("[installer_notify_error] error: ", code);
  handle(JoinEvent::kInstallerFailed, code);
}

bool show_error_page(int kind, int code) {
  const PageKind page = static_cast<PageKind>(kind);
  // Which pages offer "Join from browser" is the table's to say; it needs to know whether a
  // link exists.
  const bool web_link = open_web_client_link(1) != FALSE;
  ErrorInfo info = join_error_page(page, code, web_link);
  return set_ui_state(kStateError, kUiFlagsError, &info);
}

BOOL open_web_client_link(int test_only) {
  // Only an http(s) link on an allow-listed host is kept: the link is not covered by the
  // signature of the answer.
  const ByteBuffer* link = g_context != nullptr ? g_context->web_link : nullptr;
  if (link == nullptr || link->length == 0) return FALSE;
  if (!test_only) {
    ByteBuffer* target = buffer_copy(link);
    if (target != nullptr) open_shell_target(launch_target_web_link, buffer_cstr(target), nullptr);
    buffer_free(target);
  }
  return TRUE;
}

void handle_ui_button_clicked(uint32_t button_code) {
  switch (button_code) {
    case kButtonLeaveConfirmed: handle(JoinEvent::kLeaveConfirmed); break;
    case kButtonRetry: retry(the_run()); break;
    case kButtonJoinFromBrowser: handle(JoinEvent::kJoinFromBrowser); break;
    case kButtonGetSupport: handle(JoinEvent::kGetSupport); break;
    case kButtonInternetOptions: handle(JoinEvent::kInternetOptions); break;
    default: break;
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
  if (g_context != nullptr && g_context->ui != nullptr && g_context->progress_animation && progress_allowed() &&
      g_animation_step < kAnimationLastStep && ++g_animation_ticks > kAnimationTicks) {
    ++g_animation_step;
    ui_set_progress(g_context->ui, kProgressPlain, g_animation_step);
    g_animation_ticks = 0;
  }
  // The watchdog acts only on an installer it started that has not reported.
  if (g_context != nullptr) installer_watchdog_tick(&kInstallerEvents);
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

void work_msg_forward_to_localhost(WPARAM value) {
  const uint32_t payload[2] = {GetCurrentProcessId(), static_cast<uint32_t>(value)};
  copy_data_send(kLocalhostWindowClass, 0, payload, sizeof(payload));
}
