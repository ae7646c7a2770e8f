// Read-only probes of the system's set-up that decide what the join needs: the VC90 runtime,
// the TLS versions allowed in the Internet settings, and the processor.
#pragma once

#include <windows.h>

// True when the VC90 runtime is installed (uninstall entries or side-by-side folder).
bool is_vc90_runtime_installed();

// True when "SecureProtocols" has both TLS 1.1 (0x200) and TLS 1.2 (0x800) set.
bool is_tls11_and_12_enabled();

// Processor tests, each computed once and then answered from memory.
// The native machine is ARM64 (IsWow64Process2, when the system has it).
int is_arm64_machine(void);
// The system is 64-bit (GetSystemWow64DirectoryA, when the system has it, gives a folder).
int is_64bit_windows(void);
