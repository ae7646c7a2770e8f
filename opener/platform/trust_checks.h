// The gates everything passes before it is started or used: the code-signing test of an
// executable, the allow-list test of a service address, and the launch-target facade.
#pragma once

#include <windows.h>

#include "platform/byte_buffer.h"

enum LaunchTargetKind : int {
  launch_target_web_link = 1,           // http: or https: address (case ignored)
  launch_target_program = 2,            // relative name, or absolute path of an existing file
  launch_target_signed_executable = 3,  // signed by the maker (always admitted before Vista)
};

// Start codes of shell_open_target besides the shell's own.
inline constexpr int kShellOpenRefused = 11;
inline constexpr int kShellOpenViaDesktopShell = 33;
inline constexpr int kShellOpenDesktopShellFailed = 0;

// True when the file is validly signed and its signer certificate's simple display name equals
// expected_signer exactly (none: the maker's signer name from the build settings).
bool verify_file_signature(const char* path, const char* expected_signer);

// True when the address's host is made of the allowed characters and is in one of the nine
// service domains (host_in_domain).
bool is_allowed_service_url(const ByteBuffer* address);

// The service domain rule, shared by the allow-list and the signature key classes: the host
// (`length` bytes, compared case-sensitively) equals `domain`, or the first occurrence of '.'
// followed by `domain` in it ends it.
bool host_in_domain(const char* host, uint32_t length, const char* domain);

// Opens a target of its kind after its admission test. A signed executable is held open
// (hold_file_for_start) from its check until its process has started; one that cannot be held
// is refused.
int shell_open_target(LaunchTargetKind kind, const char* verb, const char* target, const char* arguments,
                      int show_command);

// Opens the file for reading and lets others only read it: until the handle is closed nobody can
// write, rename or delete the file, while it can still be read and started. A caller that
// checks a file and then starts it holds it from before the check until after the start, so
// the file that runs is the file that was checked. INVALID_HANDLE_VALUE when it cannot be
// held: it is missing, or open elsewhere for writing or deleting.
HANDLE hold_file_for_start(const char* path);

bool is_running_as_admin();
bool is_os_older_than_vista();

// Test seam: when set, replaces the final opening step (shell open routine or desktop shell)
// after the admission test; via_desktop_shell tells which route would have been taken.
using ShellOpenHook = int (*)(LaunchTargetKind kind, const char* verb, const char* target, const char* arguments,
                              int show_command, bool via_desktop_shell);
void shell_open_set_hook(ShellOpenHook hook);
