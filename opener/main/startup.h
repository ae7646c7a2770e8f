// Process entry of the opener: cleanup run, elevated first run, normal run with the
// main loop.
#pragma once

#include <windows.h>

#include <cstdint>

#include "flow/join_flow.h"
#include "platform/log_masking.h"
#include "steps/self_removal.h"

struct ByteBuffer;

// Normal-privilege switch appended by the relaunch (with one leading space).
inline constexpr char kNormalPrivilegeSwitch[] = "/normal.priviledge";

// Process entry (no C runtime start-up in front of it); ends the process itself.
extern "C" void WINAPI MyMain();

// Restarts the opener with the desktop user's token and " /normal.priviledge" appended.
// True when the new process was created.
bool relaunch_with_normal_privilege();

// Primary token of the desktop user (the Explorer of the opener's logon session), or null.
HANDLE get_shell_session_token();

// --- pieces of MyMain, exposed for tests -----------------------------------------

// True when `text` occurs in the command line (null gives false).
bool startup_has_text(const char* command_line, const char* text);

// Launch mode of a command line: 2 when "--url=" has a double quote directly in front
// of it anywhere, else 1. A null command line gives 1.
int startup_choose_launch_mode(const char* command_line);

// Path that follows the cleanup marker, up to the next '&' or the end; null when the
// marker is absent or no path follows it.
ByteBuffer* startup_cleanup_target(const char* command_line);

// Deletes the file (up to 19 tries about a second apart) and the log beside it.
// `retry_delay_ms` is 1000 in a real run.
void startup_cleanup_files(const ByteBuffer* path, uint32_t retry_delay_ms);

// Image path of the desktop's Explorer in device form: `device` (the Windows drive's DOS
// device, e.g. "\Device\HarddiskVolume3") + the Windows folder after its drive ("\Windows")
// + "\explorer.exe". False for a Windows folder without a drive ("X:") or one of 248 bytes
// or more, and when the result would reach 521 bytes or `size`.
bool startup_explorer_device_path(const char* device, const char* windows, char* out, uint32_t size);
