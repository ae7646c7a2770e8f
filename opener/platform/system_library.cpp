#include "platform/system_library.h"

#include "platform/byte_buffer.h"

namespace {

constexpr DWORD kLoadLibrarySearchSystem32 = 0x800;
constexpr DWORD kLoadWithAlteredSearchPath = 0x8;

using LoadLibraryExAFn = HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD);
using LoadLibraryAFn = HMODULE(WINAPI*)(LPCSTR);
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

HMODULE g_kernel32 = nullptr;
HMODULE g_kernelbase = nullptr;

// A name with a folder part would let the caller step out of the system folder.
bool is_plain_file_name(const char* name) {
  if (name == nullptr || *name == 0) return false;
  for (const char* p = name; *p != 0; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  }
  return true;
}

}  // namespace

FARPROC resolve_system_export(const char* name) {
  if (!g_kernel32) g_kernel32 = GetModuleHandleA("kernel32.dll");
  FARPROC proc = g_kernel32 ? GetProcAddress(g_kernel32, name) : nullptr;
  if (proc) return proc;
  if (!g_kernelbase) g_kernelbase = GetModuleHandleA("Kernelbase.dll");
  return g_kernelbase ? GetProcAddress(g_kernelbase, name) : nullptr;
}

ByteBuffer* system_folder_path(const char* name) {
  if (!is_plain_file_name(name)) return nullptr;
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  ByteBuffer* path = buffer_new(MAX_PATH + 64);
  if (path == nullptr || !buffer_append_bytes(path, folder, length) || !buffer_append_text(path, "\\") ||
      !buffer_append_text(path, name) || buffer_cstr(path) == nullptr) {
    buffer_free(path);
    return nullptr;
  }
  return path;
}

HMODULE load_system_library_safely(const char* name) {
  if (!is_plain_file_name(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LoadLibraryExAFn load_ex = proc_as<LoadLibraryExAFn>(resolve_system_export("LoadLibraryExA"));
  if (load_ex) {
    HMODULE module = load_ex(name, nullptr, kLoadLibrarySearchSystem32);
    if (module) return module;
  }
  LoadLibraryAFn load = proc_as<LoadLibraryAFn>(resolve_system_export("LoadLibraryA"));
  ByteBuffer* path = system_folder_path(name);
  if (!load || path == nullptr) {
    buffer_free(path);
    SetLastError(load ? ERROR_PATH_NOT_FOUND : ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  HMODULE module = load_ex ? load_ex(buffer_cstr(path), nullptr, kLoadWithAlteredSearchPath) : load(buffer_cstr(path));
  buffer_free(path);
  return module;
}

bool restrict_library_search_to_system_folder() {
  auto set_default = proc_as<SetDefaultDllDirectoriesFn>(resolve_system_export("SetDefaultDllDirectories"));
  return set_default != nullptr && set_default(kLoadLibrarySearchSystem32) != 0;
}
