// The join flow: the only place that orders the steps (launch exchange, download, installer,
// client launch) and decides what follows each of their outcomes (flow/join_decisions.h, carried
// out by flow/join_executor.h over the step routines bound here). The steps report through event
// tables; the progress window reaches the flow only through the queued button message. The
// flow also owns the application's message ids and window classes, which it hands to the
// platform layer. Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "flow/join_executor.h"
#include "ui/progress_window.h"

struct ByteBuffer;

// Launch modes chosen before the flow starts.
enum LaunchMode : int {
  kLaunchModeFileName = 1,     // parameters in the opener's own file name
  kLaunchModeUrlArgument = 2,  // a quoted "--url=" argument on the command line
  kLaunchModeAction = 3,       // action request forwarded to a running opener
};

// Messages of the main queue and of the launch exchange's runner.
inline constexpr uint32_t kMsgUiButton = 204;       // A callback user data, B button code
inline constexpr uint32_t kMsgLaunchRequest = 205;  // to the exchange's runner
inline constexpr uint32_t kMsgLaunchResult = 206;   // from the exchange's runner

// The work window: its class, the WM_COPYDATA requests it takes from other processes, and the
// posted message it forwards.
inline constexpr char kWorkWindowClass[] = "quon_opener_work_msg_wnd";
inline constexpr uint32_t kCopyDataLaunchRequest = 25;
inline constexpr uint32_t kCopyDataQuitRequest = 26;
inline constexpr UINT kMsgForwardToLocalhost = WM_USER + 200;  // 1224
inline constexpr char kLocalhostWindowClass[] = "quon_localhost_msg_wnd";

// Flags words given to ui_set_state; of their bits only UiPanelFlags::kProgress is read back.
// The numbers (34, 32, 22) are kept as the log and the window's callers have always seen them.
constexpr UiPanelFlags kUiFlagsDownloading{34};
constexpr UiPanelFlags kUiFlagsInstalling{32};
constexpr UiPanelFlags kUiFlagsError{22};

// Entry points used by MyMain.
int app_init(int launch_mode);
// Takes over `launch_text` (handed on to the launch record). True: the run is over.
bool app_run_with_params(int launch_mode, ByteBuffer* launch_text);
// Shutdown: the worker's teardown when the stored mode is not 4, then the mode
// cell and the launch record are freed. Every worker thread has ended (or was given up) when it
// returns.
void app_uninit();
void worker_tick();

// "opener_worker" is a name kept from the log lines ("[run_opener_worker] ..."): no worker thread
// is involved; it all runs on the main thread, and the join's decisions are flow/join_decisions.
int init_opener_worker(int launch_mode);
int run_opener_worker();
void uninit_opener_worker();

// The step routines and probes of the real run, for tests that drive one step.
const JoinSteps* join_steps();

// Join flow.
// Takes over the three address texts on every path.
BOOL start_installer_download(ByteBuffer* program_url, ByteBuffer* package_url, ByteBuffer* runtime_url);
// A client path reported by the installer or found by the watchdog (it stays with the
// caller). True when the client was started.
BOOL launch_found_client(const ByteBuffer* client_path);
bool install_downloaded_package(const ByteBuffer* installer_path, int runtime_needed);
void installer_notify_error(int code);
void installer_report_progress(int percent);  // the install progress routine
// False when the window could not show the page.
bool show_error_page(int kind, int code);
void handle_ui_button_clicked(uint32_t button_code);
BOOL open_web_client_link(int test_only);

// Handlers of the work message window, exposed for tests.
// Report dispatcher: installer reports (10, 15, 20) go to the installer step, types 25 and 26
// are deferred through message 1225.
void work_msg_copy_data_dispatch(void* user_data, uint32_t type, const void* data, uint32_t length);
// Posted-request handler: forwards 1224 and handles the 1225 blocks (25: the forwarded launch
// request, 26 starting with 'U': quit with 0).
void work_msg_raw_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Message 1224: sends the opener's process id and `value` (two 32-bit numbers) with data id 0
// to the window of class "quon_localhost_msg_wnd", waiting for it at most kCopyDataTimeoutMs.
void work_msg_forward_to_localhost(WPARAM value);
