// Crash dumps: an unhandled-exception filter that writes a minidump beside the program and
// ends the process without the system's error dialog.
#pragma once

#include <windows.h>

inline constexpr char kCrashDumpVersion[] = "1.0.20180507";
inline constexpr DWORD kCrashDumpType = 0x1A25;

void install_crash_filter();
LONG WINAPI crash_exception_filter(EXCEPTION_POINTERS* pointers);
int write_crash_dump(EXCEPTION_POINTERS* pointers);  // always 0
