// Crash dumps: a crash in a worker thread of a child process leaves a minidump beside the
// program whose exception stream names that thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/byte_buffer.h"
#include "platform/crash_dump.h"
#include "platform/system_library.h"

#include <dbghelp.h>
#include "support/test_support.h"

namespace {

constexpr char kChildEnv[] = "OPENER_CRASH_TEST_CHILD";

std::string dump_name(DWORD pid) {
  return std::string("quon-") + kCrashDumpVersion + "-pid-" + std::to_string(pid) + ".dmp";
}

// Minimal minidump reading: header, stream directory, exception stream.
struct DumpFacts {
  bool valid = false;
  bool has_exception = false;
  uint32_t thread_id = 0;
  uint32_t exception_code = 0;
};

DumpFacts read_dump(const std::string& bytes) {
  DumpFacts facts;
  if (bytes.size() < sizeof(MINIDUMP_HEADER)) return facts;
  MINIDUMP_HEADER header;
  memcpy(&header, bytes.data(), sizeof header);
  if (header.Signature != MINIDUMP_SIGNATURE) return facts;
  facts.valid = true;
  for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
    size_t at = header.StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY);
    if (at + sizeof(MINIDUMP_DIRECTORY) > bytes.size()) break;
    MINIDUMP_DIRECTORY entry;
    memcpy(&entry, bytes.data() + at, sizeof entry);
    if (entry.StreamType != ExceptionStream || entry.Location.Rva + sizeof(MINIDUMP_EXCEPTION_STREAM) > bytes.size())
      continue;
    MINIDUMP_EXCEPTION_STREAM stream;
    memcpy(&stream, bytes.data() + entry.Location.Rva, sizeof stream);
    facts.has_exception = true;
    facts.thread_id = stream.ThreadId;
    facts.exception_code = stream.ExceptionRecord.ExceptionCode;
  }
  return facts;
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

TEST(CrashDump, CrashInWorkerThreadLeavesADumpNamingThatThread) {
  std::string dir = opener_test::make_test_dir("crash");
  std::string program = dir + "\\opener-copy.exe";
  ASSERT_TRUE(CopyFileA(opener_test::self_path().c_str(), program.c_str(), FALSE));
  std::string tid_file = dir + "\\tid.txt";
  SetEnvironmentVariableA(kChildEnv, tid_file.c_str());
  std::string line = "\"" + program + "\" --gtest_filter=CrashChild.CrashInWorker";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION child = {};
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                dir.c_str(), &si, &child);
  SetEnvironmentVariableA(kChildEnv, nullptr);
  ASSERT_TRUE(started);
  // A dump file of the same process id is replaced, not appended to.
  std::string dump = dir + "\\" + dump_name(child.dwProcessId);
  ASSERT_TRUE(opener_test::write_file(dump, std::string(1 << 20, 'z')));
  ResumeThread(child.hThread);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 60000));
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code);

  DumpFacts facts = read_dump(opener_test::read_file(dump));
  ASSERT_TRUE(facts.valid);
  ASSERT_TRUE(facts.has_exception);
  EXPECT_EQ(std::to_string(facts.thread_id), opener_test::read_file(tid_file));
  EXPECT_EQ(static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION), facts.exception_code);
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
