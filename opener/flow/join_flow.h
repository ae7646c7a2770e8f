// Opener worker: ties the exchange, the downloads, the installer and the
// progress window into one join flow. Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>

struct ByteBuffer;
struct UiHandle;

// Flow states.
constexpr int kFlowIdle = 0;
constexpr int kFlowDownloading = 1;
constexpr int kFlowInstalling = 2;
constexpr int kFlowLaunching = 3;
constexpr int kFlowLaunched = 4;

// Error page kinds for show_error_page.
constexpr int kErrorKindGeneral = 0;
constexpr int kErrorKindInstaller = 1;
constexpr int kErrorKindNetwork = 2;

// Codes raised by the worker itself.
constexpr int kErrInstallerStart = 5003;
constexpr int kErrClientLaunch = 5005;
constexpr int kErrNoClientPath = 5006;

// Quit codes.
constexpr int kQuitUiState = 5001;
constexpr int kQuitNoInstaller = 5002;

// Flags word given to ui_set_state.
constexpr uint32_t kUiFlagsDownloading = 34;
constexpr uint32_t kUiFlagsInstalling = 32;
constexpr uint32_t kUiFlagsError = 22;
constexpr uint32_t kUiFlagProgress = 0x20;

struct MessageWindowHandlers;

// One per process, from init_opener_worker to the teardown.
struct WorkerContext {
  UiHandle* ui;                       // progress window handle
  int flow_state;                     // kFlow*
  int launch_mode;
  HWND work_window;
  MessageWindowHandlers* work_handlers;
  int param_module_active;            // init_mpi_module succeeded
  int params_ready;                   // a launch query is stored
  int progress_animation;             // the start animation may move the bar
};

// Routine table installed by init_opener_worker; the work window's installer
// report handling calls through it.
struct WorkerRoutines {
  void (*install_progress)(int percent);
  BOOL (*client_path)(const ByteBuffer* path);  // launch_found_client
  void (*installer_error)(int code);      // installer_notify_error
  void (*request_forwarder)(void* user_data, uint32_t type, const void* data, uint32_t size);
};

// Entry points used by MyMain.
int app_init(int launch_mode);
// Takes over `launch_text` (handed on to the launch record). True: the run is over.
bool app_run_with_params(int launch_mode, ByteBuffer* launch_text);
// Shutdown: the worker's teardown when the stored mode is not 4, then the mode
// cell and the launch record are freed.
void app_uninit();
void worker_tick();

int init_opener_worker(int launch_mode);
int run_opener_worker();
void uninit_opener_worker();

// Join flow.
// Takes over the three address texts on every path (the downloader keeps copies).
BOOL start_installer_download(ByteBuffer* program_url, ByteBuffer* package_url,
                              ByteBuffer* runtime_url);
// The path stays with the caller.
BOOL launch_found_client(const ByteBuffer* client_path);
void install_downloaded_package(const ByteBuffer* installer_path, int runtime_needed);
void installer_notify_error(int code);
void installer_report_progress(int percent);  // the install progress routine
void show_error_page(int kind, int code);
void handle_ui_button_clicked(uint32_t button_code);
BOOL open_web_client_link(int test_only);

// Access for the exchange and the installer watchdog.
WorkerContext* worker_context();          // none before init / after teardown
const WorkerRoutines* worker_routines();  // none before init
int worker_flow_state();                  // kFlowIdle without a worker
void worker_set_params_ready(int ready);
void worker_set_progress_animation(int on);
// Posts a quit request with `code` to the main thread (PostQuitMessage).
void worker_post_quit(int code);
