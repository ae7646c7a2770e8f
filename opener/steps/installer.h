// The client installer: which installer files this machine needs (by processor), what the
// download manager fetches for it, its silent start, its reports and the watchdog.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/downloader.h"

struct ByteBuffer;

// Addresses of the installer program, the package and the VC90 runtime package.
struct InstallerUrls {
  ByteBuffer* program;  // "wiexe*"
  ByteBuffer* package;  // "wimsi*"
  ByteBuffer* runtime;  // "vcred="
};

// The installer addresses of a signed answer's header for this processor: the ARM64 pair on
// ARM64, else the 32-bit pair, replaced by the x64 pair on 64-bit Windows when both of that pair
// pass the service allow-list; "vcred=" always. 1 when all three pass the allow-list; the
// outputs are set either way (the caller frees them).
int installer_select_urls(const ByteBuffer* header, int arm64, int x64, InstallerUrls* out);
void installer_urls_free(InstallerUrls* urls);

// The files the download manager fetches for the installer, and the signer each must carry.
inline constexpr DownloadFiles kInstallerDownloadFiles = {{
    {nullptr, false, nullptr},
    {"Installer.exe", true, nullptr},  // the maker's signer name
    {"Quon.msi", false, nullptr},
    {"vcredist_x86.exe", true, "Microsoft Corporation"},
}};

// Event routines of the installer's reports and of the watchdog; any may be null.
struct InstallerEvents {
  void* user_data;
  void (*progress)(void* user_data, int percent);
  // The installed client's program path (stays with the caller).
  void (*client_found)(void* user_data, const ByteBuffer* client_path);
  void (*failed)(void* user_data, int code);
};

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

// Every 50 ms while the installer runs: reports a running installed client when the
// installer gave no report for more than 3 s.
void installer_watchdog_tick(const InstallerEvents* events);

// Handles WM_COPYDATA of the installer (data ids 10, 15, 20 with their size rules).
// Returns true when the message was an installer report.
bool installer_handle_report(uint32_t type, const void* data, uint32_t size, const InstallerEvents* events);

// Arguments of the installer; null when they cannot be built.
ByteBuffer* installer_build_command_line(HWND window, bool runtime_needed);

// Watch state, for tests.
int installer_state();
bool installer_progress_seen();
