// Silent start of the downloaded client installer, its reports, the watchdog, and the
// VC90 runtime and TLS prerequisite tests.
#pragma once

#include <windows.h>

#include <cstdint>

struct ByteBuffer;

struct WorkerRoutines;  // core/opener_worker.h

// Replaces the worker's routine table and flow-state query used by the installer
// reports and the watchdog (tests only); null arguments restore the worker's own.
void installer_set_worker_hooks(const WorkerRoutines* routines, int (*flow_state)());

// Installer states.
enum InstallerState : int {
  kInstallerStarting = 0,
  kInstallerStarted = 1,
  kInstallerClientHandled = 2,
  kInstallerError = 3,
};

// Installer report data ids.
inline constexpr uint32_t kReportProgress = 10;
inline constexpr uint32_t kReportClientPath = 15;
inline constexpr uint32_t kReportError = 20;

// Starts the installer silently: "QInstaller --conf.mode=silent --ipc_wnd=<hwnd>"
// [" --install_vs2008=true"]. True when the process was started.
bool launch_silent_install(const ByteBuffer* installer_path, bool runtime_needed, HWND window);

// True when the VC90 runtime is installed (uninstall entries or side-by-side folder).
bool is_vc90_runtime_installed();

// True when "SecureProtocols" has both TLS 1.1 (0x200) and TLS 1.2 (0x800) set.
bool is_tls11_and_12_enabled();

// Every 50 ms from the worker tick: launches a running installed client when the
// installer gave no report for more than 3 s.
void installer_watchdog_tick();

// Handles WM_COPYDATA of the installer (data ids 10, 15, 20 with their size rules).
// Returns true when the message was an installer report.
bool installer_handle_report(uint32_t type, const void* data, uint32_t size);

// Arguments of the installer; null when they cannot be built.
ByteBuffer* installer_build_command_line(HWND window, bool runtime_needed);

// Watch state, for tests.
int installer_state();
bool installer_progress_seen();
