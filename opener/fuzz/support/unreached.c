/* System calls that the fuzzed units reference but never make on the fuzzed paths: each
   stands in only for the linker and aborts when reached, so that a target that wanders
   into them is mended instead of running on a made-up answer. No Windows header here: only
   the names matter to the linker. */
#include <stdio.h>
#include <stdlib.h>

static void unreached(const char* name) {
  fprintf(stderr, "system call %s reached: no stand-in answers it\n", name);
  abort();
}

#define UNREACHED(name) \
  void name(void);      \
  void name(void) { unreached(#name); }

UNREACHED(AllocateAndInitializeSid)
UNREACHED(CertGetNameStringA)
UNREACHED(CheckTokenMembership)
UNREACHED(CoCreateInstance)
UNREACHED(CoInitialize)
UNREACHED(CoUninitialize)
UNREACHED(CompareFileTime)
UNREACHED(CopyFileA)
UNREACHED(CreateDirectoryA)
UNREACHED(CreateEventA)
UNREACHED(CreateProcessA)
UNREACHED(CreateThread)
UNREACHED(CreateToolhelp32Snapshot)
UNREACHED(DeleteCriticalSection)
UNREACHED(DeleteFileA)
UNREACHED(DuplicateTokenEx)
UNREACHED(EnterCriticalSection)
UNREACHED(FileTimeToSystemTime)
UNREACHED(FindClose)
UNREACHED(FreeLibrary)
UNREACHED(FreeSid)
UNREACHED(GetCommandLineA)
UNREACHED(GetCurrentProcess)
UNREACHED(GetDesktopWindow)
UNREACHED(GetFileTime)
UNREACHED(GetModuleFileNameA)
UNREACHED(GetProcessTimes)
UNREACHED(GetSystemDirectoryA)
UNREACHED(GetTempFileNameA)
UNREACHED(GetTempPathA)
UNREACHED(GetUserNameA)
UNREACHED(GetWindowsDirectoryA)
UNREACHED(InitializeCriticalSection)
UNREACHED(LeaveCriticalSection)
UNREACHED(LoadLibraryA)
UNREACHED(LoadLibraryExA)
UNREACHED(LoadStringA)
UNREACHED(MultiByteToWideChar)
UNREACHED(OpenMutexA)
UNREACHED(OpenProcess)
UNREACHED(OpenProcessToken)
UNREACHED(Process32First)
UNREACHED(Process32Next)
UNREACHED(QueryDosDeviceA)
UNREACHED(RegCloseKey)
UNREACHED(RegOpenKeyExA)
UNREACHED(RegQueryValueExA)
UNREACHED(ResetEvent)
UNREACHED(SetEndOfFile)
UNREACHED(SetEvent)
UNREACHED(SetUnhandledExceptionFilter)
UNREACHED(ShellExecuteA)
UNREACHED(Sleep)
UNREACHED(SysAllocString)
UNREACHED(SysFreeString)
UNREACHED(VariantClear)
UNREACHED(VariantInit)
UNREACHED(VerSetConditionMask)
UNREACHED(VerifyVersionInfoA)
UNREACHED(WaitForMultipleObjects)

/* Interface and class identifiers of the desktop shell's automation objects. */
const unsigned char CLSID_ShellWindows[16] = {0};
const unsigned char IID_IDispatch[16] = {0};
const unsigned char IID_IServiceProvider[16] = {0};
const unsigned char IID_IShellBrowser[16] = {0};
const unsigned char IID_IShellDispatch2[16] = {0};
const unsigned char IID_IShellFolderViewDual[16] = {0};
const unsigned char IID_IShellWindows[16] = {0};
const unsigned char SID_STopLevelBrowser[16] = {0};
