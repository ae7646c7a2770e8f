#include "platform/crash_dump.h"

#include <dbghelp.h>

#include "platform/byte_buffer.h"
#include "platform/system_library.h"

namespace {

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
using DumpRoutine = int (*)(EXCEPTION_POINTERS*);
using SetFileInformationByHandleFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

// The routine the exception filter calls; written once before any worker thread exists.
DumpRoutine g_dump_routine = nullptr;

// <exe path>\..\quon-<version>-pid-<pid>.dmp, which lands beside the program.
ByteBuffer* crash_dump_path() {
  ByteBuffer* path = buffer_new(1024);
  if (!path) return nullptr;
  DWORD n = GetModuleFileNameA(nullptr, path->data, path->capacity);
  if (n == 0 || n >= path->capacity) {
    buffer_free(path);
    return nullptr;
  }
  path->length = n;
  buffer_append_text(path, "\\..\\quon-");
  buffer_append_text(path, kCrashDumpVersion);
  buffer_append_text(path, "-pid-");
  buffer_append_int(path, static_cast<int32_t>(GetCurrentProcessId()));
  if (!buffer_append_text(path, ".dmp")) {
    buffer_free(path);
    return nullptr;
  }
  return path;
}

// Sets whether the open file goes away when its last handle closes. Resolved at run time:
// systems before Vista lack it, and then the answer is false.
bool set_delete_on_close(HANDLE file, bool remove) {
  auto set_info = proc_as<SetFileInformationByHandleFn>(resolve_system_export("SetFileInformationByHandle"));
  // Its one member is not named here: some headers define DeleteFile as a macro after the
  // structure, so the name would not match the member's.
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
  return set_info && set_info(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

int write_crash_dump(EXCEPTION_POINTERS* pointers) {
  HMODULE dbghelp = load_system_library_safely("DbgHelp.dll");
  if (!dbghelp) return 0;
  MiniDumpWriteDumpFn write_dump = proc_as<MiniDumpWriteDumpFn>(GetProcAddress(dbghelp, "MiniDumpWriteDump"));
  ByteBuffer* path = write_dump ? crash_dump_path() : nullptr;
  HANDLE file = path ? CreateFileA(buffer_cstr(path), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                     : INVALID_HANDLE_VALUE;
  if (file != INVALID_HANDLE_VALUE) {
    // Marked for deletion until the dump is complete: a dump that cannot be written, or a
    // process that ends while writing it, leaves no empty or partial file behind.
    bool marked = set_delete_on_close(file, true);
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = pointers;
    info.ClientPointers = TRUE;  // the pointers belong to the dumped process itself
    BOOL written = write_dump(GetCurrentProcess(), GetCurrentProcessId(), file,
                              static_cast<MINIDUMP_TYPE>(kCrashDumpType), pointers ? &info : nullptr, nullptr, nullptr);
    if (written && marked) set_delete_on_close(file, false);
    CloseHandle(file);
    if (!written && !marked) DeleteFileA(buffer_cstr(path));
  }
  buffer_free(path);
  FreeLibrary(dbghelp);
  return 0;
}

LONG WINAPI crash_exception_filter(EXCEPTION_POINTERS* pointers) {
  if (g_dump_routine) g_dump_routine(pointers);
  return EXCEPTION_EXECUTE_HANDLER;
}

void install_crash_filter() {
  g_dump_routine = write_crash_dump;
  SetUnhandledExceptionFilter(crash_exception_filter);
}
