// System libraries and programs by full path: exports of the loaded system modules, DLLs from
// the system folder, and "<system folder>\<name>" for programs the opener starts. The opener
// usually runs from the user's Downloads folder, where a planted file of a system name would
// win any search by bare name; nothing here ever falls back to the search order.
#pragma once

#include <windows.h>

struct ByteBuffer;

// GetProcAddress in kernel32.dll, then Kernelbase.dll (module handles looked up once).
FARPROC resolve_system_export(const char* name);

// An entry point found with GetProcAddress, as its own function type.
template <typename Fn>
Fn proc_as(FARPROC proc) {
  static_assert(sizeof(Fn) == sizeof(FARPROC));
  Fn fn;
  __builtin_memcpy(&fn, &proc, sizeof fn);
  return fn;
}

// "<system folder>\<name>" (GetSystemDirectoryA); none when the folder is unknown or the name is
// missing, empty or not a plain file name.
ByteBuffer* system_folder_path(const char* name);

// Loads a library from the system folder only: LoadLibraryExA with the system-folder search
// flag, else (systems without that flag) the full system-folder path with the altered search
// order, so that the libraries it needs in turn come from the system folder as well, never
// from the program's. A name with a folder part is refused.
HMODULE load_system_library_safely(const char* name);

// Makes the system folder the only place a library is loaded from by name for the rest of
// the process (SetDefaultDllDirectories, looked up at run time: Windows 8, and Windows 7 and
// Vista with their update KB2533623). Called first at start-up, before anything can load a
// library: the system's own DLLs then no longer pick up a copy beside the program either.
// False where the system lacks it.
bool restrict_library_search_to_system_folder();
