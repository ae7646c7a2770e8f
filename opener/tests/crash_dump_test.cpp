// Crash dumps: a crash in a worker thread of a child process leaves a minidump beside the
// program whose exception stream names that thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/byte_buffer.h"
#include "platform/crash_dump.h"
#include "platform/system_library.h"

#include "support/minidump_facts.h"
#include "support/test_support.h"

namespace {

using opener_test::DumpFacts;
using opener_test::read_dump;

constexpr char kChildEnv[] = "OPENER_CRASH_TEST_CHILD";

std::string dump_name(DWORD pid) {
  return std::string("quon-") + kCrashDumpVersion + "-pid-" + std::to_string(pid) + ".dmp";
}

DWORD WINAPI crashing_worker(LPVOID parameter) {
  const char* tid_file = static_cast<const char*>(parameter);
  opener_test::write_file(tid_file, std::to_string(GetCurrentThreadId()));
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

// Child process: installs the filter, then crashes in a worker thread.
TEST(CrashChild, CrashInWorker) {
  char tid_file[MAX_PATH];
  if (!GetEnvironmentVariableA(kChildEnv, tid_file, MAX_PATH)) GTEST_SKIP() << "runs only as a child process";
  install_crash_filter();
  HANDLE worker = CreateThread(nullptr, 0, crashing_worker, tid_file, 0, nullptr);
  WaitForSingleObject(worker, 30000);
  FAIL() << "the process should have ended in the crash filter";
}

struct CrashRun {
  DWORD exit_code = 0;
  std::string dump;      // the dump's path beside the program
  std::string tid_file;  // the crashing thread's id, as the child wrote it
};

// Runs a copy of this program as a child that crashes in a worker thread. An older file of the
// dump's name (same process id) is there before the crash. With `dbghelp_refuses`, Wine's
// DbgHelp is told not to treat the child as a live process (DBGHELP_NOLIVE), so
// MiniDumpWriteDump fails there as it does for a 32-bit process under QEMU's emulation.
CrashRun crash_child(const char* name, bool dbghelp_refuses) {
  CrashRun run;
  std::string dir = opener_test::make_test_dir(name);
  std::string program = dir + "\\opener-copy.exe";
  EXPECT_TRUE(CopyFileA(opener_test::self_path().c_str(), program.c_str(), FALSE));
  run.tid_file = dir + "\\tid.txt";
  SetEnvironmentVariableA(kChildEnv, run.tid_file.c_str());
  if (dbghelp_refuses) SetEnvironmentVariableA("DBGHELP_NOLIVE", "1");
  std::string line = "\"" + program + "\" --gtest_filter=CrashChild.CrashInWorker";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION child = {};
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, dir.c_str(),
                                &si, &child);
  SetEnvironmentVariableA(kChildEnv, nullptr);
  SetEnvironmentVariableA("DBGHELP_NOLIVE", nullptr);
  EXPECT_TRUE(started);
  if (!started) return run;
  run.dump = dir + "\\" + dump_name(child.dwProcessId);
  EXPECT_TRUE(opener_test::write_file(run.dump, std::string(1 << 20, 'z')));
  ResumeThread(child.hThread);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 60000));
  GetExitCodeProcess(child.hProcess, &run.exit_code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return run;
}

TEST(CrashDump, CrashInWorkerThreadLeavesADumpNamingThatThread) {
  CrashRun run = crash_child("crash", false);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), run.exit_code);
  // The older file of the same process id is replaced, not appended to.
  DumpFacts facts = read_dump(opener_test::read_file(run.dump));
  ASSERT_TRUE(facts.valid);
  ASSERT_TRUE(facts.has_exception);
  EXPECT_EQ(std::to_string(facts.thread_id), opener_test::read_file(run.tid_file));
  EXPECT_EQ(static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION), facts.exception_code);
}

// A dump DbgHelp could not write leaves no file behind: neither an empty one nor the older one.
TEST(CrashDump, DumpThatCannotBeWrittenLeavesNoFile) {
  CrashRun run = crash_child("crash-refused", true);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), run.exit_code);
  EXPECT_FALSE(opener_test::file_exists(run.dump)) << opener_test::read_file(run.dump).size() << " bytes";
}

TEST(CrashDump, DumpWithoutExceptionHasNoExceptionStream) {
  std::string dir = opener_test::make_test_dir("crash-plain");
  std::string dump = opener_test::self_path();
  dump = dump.substr(0, dump.rfind('\\')) + "\\" + dump_name(GetCurrentProcessId());
  EXPECT_EQ(0, write_crash_dump(nullptr));
  std::string bytes = opener_test::read_file(dump);
  DeleteFileA(dump.c_str());
  DumpFacts facts = read_dump(bytes);
  EXPECT_TRUE(facts.valid);
  EXPECT_FALSE(facts.has_exception);
}

TEST(CrashDump, SystemLibrariesLoadAndUnknownOnesDoNot) {
  HMODULE dbghelp = load_system_library_safely("DbgHelp.dll");
  ASSERT_NE(nullptr, dbghelp);
  EXPECT_NE(nullptr, GetProcAddress(dbghelp, "MiniDumpWriteDump"));
  FreeLibrary(dbghelp);
  EXPECT_EQ(nullptr, load_system_library_safely("no-such-library-here.dll"));
  // A name with a folder part never reaches the loader: it could leave the system folder.
  EXPECT_EQ(nullptr, load_system_library_safely("..\\DbgHelp.dll"));
}

TEST(SystemLibrary, SystemFolderPathsArePlainNamesInTheSystemFolder) {
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  ByteBuffer* rundll = system_folder_path("rundll32.exe");
  ASSERT_NE(nullptr, rundll);
  EXPECT_EQ(std::string(system) + "\\rundll32.exe", std::string(rundll->data, rundll->length));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(buffer_cstr(rundll)));
  buffer_free(rundll);
  for (const char* refused : {"", "..\\rundll32.exe", "sub/rundll32.exe", "C:rundll32.exe"}) {
    EXPECT_EQ(nullptr, system_folder_path(refused)) << refused;
  }
  EXPECT_EQ(nullptr, system_folder_path(nullptr));
}

}  // namespace
