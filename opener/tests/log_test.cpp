// The log: exact line format, named mutex, fallback file, and whole lines from two processes.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace {

// Checks the log by writing into fresh folders, closing it and reading the file back against a
// strict pattern for the line prefix. The log is state of the whole process, so the fixture closes
// it after each test and restores the current folder, which some tests change to steer the
// fallback file. For the concurrency test the program starts itself twice, passing the folder in
// an environment variable. Each child writes from two threads, and the parent then accounts for
// each line.
constexpr char kChildEnv[] = "OPENER_LOG_TEST_CHILD";
constexpr int kChildLines = 300;

// "a\nb" and "a\nb\n" both give two lines: a final line feed adds no empty entry. Empty text gives
// an empty list.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  if (start < text.size()) out.push_back(text.substr(start));  // a last line without line feed
  return out;
}

// "[pid:tid:y-m-d h:m:s.ms] " with plain decimals, no leading zeros.
const std::regex kPrefix(R"(^\[([1-9][0-9]*):([1-9][0-9]*):([1-9][0-9]{3})-([1-9][0-9]?)-([1-9][0-9]?) )"
                         R"((0|[1-9][0-9]?):(0|[1-9][0-9]?):(0|[1-9][0-9]?)\.(0|[1-9][0-9]{0,2})\] )");

std::string log_path(const std::string& dir) { return dir + "\\" + kLogFileName; }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    cwd_ = cwd;
  }
  void TearDown() override {
    // Also reached when an ASSERT leaves a test early. Tests that closed the log themselves cause
    // a second call here, so log_close has to tolerate being repeated.
    log_close();
    SetCurrentDirectoryA(cwd_.c_str());
  }
  std::string cwd_;
};

TEST_F(LogTest, LineFormatNullAndEmptyMessages) {
  std::string dir = opener_test::make_test_dir("log");
  log_open(dir.c_str());
  ByteBuffer* message = buffer_new(1024);
  buffer_append_text(message, "[unit] value:");
  buffer_append_int(message, -7);
  log_write(message);
  buffer_free(message);
  // A null message still produces a line, with a placeholder as its text, while the empty buffer
  // below produces a bare prefix. Hence three lines for three calls.
  log_write(nullptr);
  ByteBuffer* empty = buffer_new(0);
  log_write(empty);
  buffer_free(empty);
  log_close();

  std::string text = opener_test::read_file(log_path(dir));
  std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(3u, lines.size()) << text;
  EXPECT_EQ('\n', text.back());
  EXPECT_EQ(std::string::npos, text.find('\r'));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[0], m, kPrefix)) << lines[0];
  EXPECT_EQ(std::to_string(GetCurrentProcessId()), m[1].str());
  EXPECT_EQ(std::to_string(GetCurrentThreadId()), m[2].str());
  EXPECT_EQ("[unit] value:-7", m.suffix().str());
  ASSERT_TRUE(std::regex_search(lines[1], m, kPrefix)) << lines[1];
  EXPECT_EQ(" ***NULL-POINTER-PLACEHOLDER***", m.suffix().str());
  ASSERT_TRUE(std::regex_search(lines[2], m, kPrefix)) << lines[2];
  EXPECT_EQ("", m.suffix().str());
}

TEST_F(LogTest, AppendsAcrossRunsAndMessagesKeepTheirLineBreaks) {
  std::string dir = opener_test::make_test_dir("log-append");
  ASSERT_TRUE(opener_test::write_file(log_path(dir), "earlier run\n"));
  log_open(dir.c_str());
  // The line break inside a message is written as it is and the second half gets no prefix, so a
  // reader of the log cannot expect one on each line.
  log_write_text("first\nsecond");
  log_close();
  std::vector<std::string> lines = lines_of(opener_test::read_file(log_path(dir)));
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("earlier run", lines[0]);
  EXPECT_TRUE(std::regex_search(lines[1], kPrefix));
  EXPECT_TRUE(lines[1].ends_with("] first"));
  EXPECT_EQ("second", lines[2]);
}

TEST_F(LogTest, MutexNameDerivesFromTheLogPath) {
  std::string dir = opener_test::make_test_dir("log-mutex");
  log_open(dir.c_str());
  std::string name = "Global\\" + log_path(dir);
  // Index 7 is just past "Global\", whose backslash must stay. Windows allows no further backslash
  // in a kernel object name, so "Global\C:\t\x" becomes "Global\C:/t/x".
  for (size_t i = 7; i < name.size(); ++i)
    if (name[i] == '\\') name[i] = '/';
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_NE(nullptr, mutex) << name;
  // This handle has to go before log_close. A named mutex lives until its last handle is closed,
  // so keeping it would make the check below find the name.
  if (mutex) CloseHandle(mutex);
  log_close();
  EXPECT_EQ(nullptr, OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()));
}

// Another session's process that logs to the same path (or a hung one) holds the mutex: the
// log waits a bounded time, then writes without it, and stops waiting for it for the rest of
// the run. Run on a thread of its own, so that a wait without end fails the test instead of
// hanging it.
struct Holder {
  std::string name;
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

DWORD WINAPI hold_mutex(void* param) {
  auto* h = static_cast<Holder*>(param);
  HANDLE mutex = CreateMutexA(nullptr, TRUE, h->name.c_str());
  SetEvent(h->taken);
  WaitForSingleObject(h->release, INFINITE);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

DWORD WINAPI write_two_lines(void*) {
  log_write_text("[held] one");
  log_write_text("[held] two");
  return 0;
}

TEST_F(LogTest, AMutexHeldElsewhereDoesNotStopTheLog) {
  std::string dir = opener_test::make_test_dir("log-held");
  Holder holder;
  holder.name = "Global\\" + log_path(dir);
  for (size_t i = 7; i < holder.name.size(); ++i)
    if (holder.name[i] == '\\') holder.name[i] = '/';
  HANDLE holding = CreateThread(nullptr, 0, hold_mutex, &holder, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.taken, 10000));
  log_open(dir.c_str());
  HANDLE writer = CreateThread(nullptr, 0, write_two_lines, nullptr, 0, nullptr);
  const DWORD wrote = WaitForSingleObject(writer, 60000);
  if (wrote != WAIT_OBJECT_0) TerminateThread(writer, 1);
  EXPECT_EQ(WAIT_OBJECT_0, wrote) << "log_write waited without end for a mutex held elsewhere";
  CloseHandle(writer);
  SetEvent(holder.release);
  WaitForSingleObject(holding, 10000);
  CloseHandle(holding);
  log_write_text("[held] three");
  log_close();
  std::vector<std::string> lines = lines_of(opener_test::read_file(log_path(dir)));
  ASSERT_EQ(3u, lines.size());
  EXPECT_TRUE(lines[0].ends_with("] [held] one"));
  EXPECT_TRUE(lines[1].ends_with("] [held] two"));
  EXPECT_TRUE(lines[2].ends_with("] [held] three"));
  CloseHandle(holder.taken);
  CloseHandle(holder.release);
}

TEST_F(LogTest, UnwritableFolderFallsBackToDebugLogWithTheFirstPathsMutex) {
  std::string cwd = opener_test::make_test_dir("log-cwd");
  ASSERT_TRUE(SetCurrentDirectoryA(cwd.c_str()));
  std::string missing = cwd + "\\no-such-folder";
  log_open(missing.c_str());
  log_write_text("[fallback] here");
  // The name still comes from the folder that could not be used, although the lines go to
  // debug.log in the current folder.
  std::string name = "Global\\" + log_path(missing);
  for (size_t i = 7; i < name.size(); ++i)
    if (name[i] == '\\') name[i] = '/';
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_NE(nullptr, mutex);
  if (mutex) CloseHandle(mutex);
  log_close();
  EXPECT_TRUE(opener_test::read_file(cwd + "\\debug.log").ends_with("] [fallback] here\n"));
}

TEST_F(LogTest, NothingWritableMeansLinesAreDroppedQuietly) {
  std::string cwd = opener_test::make_test_dir("log-none");
  // The folder occupies the fallback file's name, so neither place can be opened as a file.
  ASSERT_TRUE(CreateDirectoryA((cwd + "\\debug.log").c_str(), nullptr));  // a folder, not a file
  ASSERT_TRUE(SetCurrentDirectoryA(cwd.c_str()));
  log_open((cwd + "\\missing").c_str());
  log_write_text("[nowhere] dropped");
  log_write(nullptr);
  log_close();
  EXPECT_FALSE(opener_test::file_exists(cwd + "\\missing"));
}

// Run in a child process: writes kChildLines lines from two threads, some long.
DWORD WINAPI child_writer(LPVOID parameter) {
  // Points into the stack of the test that started the thread, which is valid because that test
  // waits for both threads before it returns.
  const char* tag = static_cast<const char*>(parameter);
  for (int i = 0; i < kChildLines; ++i) {
    ByteBuffer* message = buffer_new(1024);
    buffer_append_text(message, "[child] ");
    buffer_append_text(message, tag);
    buffer_append_text(message, " ");
    buffer_append_int(message, i);
    buffer_append_text(message, " ");
    // Lengths vary from line to line: i = 81 gives 2997 characters and i = 82 gives 3034 % 3000 =
    // 34. Many go well past the 1024 passed to buffer_new. The parent recomputes the same formula,
    // so both must change together.
    for (int k = 0; k < (i * 37) % 3000; ++k) buffer_append_text(message, "x");
    buffer_append_text(message, " end");
    log_write(message);
    buffer_free(message);
  }
  return 0;
}

TEST(LogChild, Writer) {
  char folder[MAX_PATH];
  if (!GetEnvironmentVariableA(kChildEnv, folder, MAX_PATH)) GTEST_SKIP() << "runs only as a child process";
  log_open(folder);
  char tag_a[32], tag_b[32];
  // The process id keeps the tags of the two children apart, giving four distinct writers.
  snprintf(tag_a, sizeof tag_a, "p%lu-a", GetCurrentProcessId());
  snprintf(tag_b, sizeof tag_b, "p%lu-b", GetCurrentProcessId());
  HANDLE threads[2] = {CreateThread(nullptr, 0, child_writer, tag_a, 0, nullptr),
                       CreateThread(nullptr, 0, child_writer, tag_b, 0, nullptr)};
  // Both threads must be finished before the log is closed and the tag arrays go out of scope.
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  log_close();
}

TEST_F(LogTest, TwoProcessesAtOnceWriteWholeLines) {
  std::string dir = opener_test::make_test_dir("log-procs");
  // Children inherit the environment at creation, so the variable is set before the loop and
  // removed once both are started.
  SetEnvironmentVariableA(kChildEnv, dir.c_str());
  std::string command = "\"" + opener_test::self_path() + "\" --gtest_filter=LogChild.Writer";
  PROCESS_INFORMATION children[2] = {};
  for (PROCESS_INFORMATION& child : children) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // CreateProcessA takes a writable command line, so each child gets its own copy.
    std::string line = command;
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &child));
  }
  SetEnvironmentVariableA(kChildEnv, nullptr);
  for (PROCESS_INFORMATION& child : children) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.hProcess, 120000));
    // Starts at 1 so that a failed query is not mistaken for a clean exit.
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  std::string text = opener_test::read_file(log_path(dir));
  std::map<std::string, std::set<int>> seen;
  const std::regex body(R"(^\[child\] (p[0-9]+-[ab]) ([0-9]+) (x*) end$)");
  for (const std::string& line : lines_of(text)) {
    std::smatch prefix, m;
    ASSERT_TRUE(std::regex_search(line, prefix, kPrefix)) << line.substr(0, 80);
    std::string rest = prefix.suffix().str();
    ASSERT_TRUE(std::regex_match(rest, m, body)) << rest.substr(0, 80);
    int n = std::stoi(m[2].str());
    EXPECT_EQ(static_cast<size_t>((n * 37) % 3000), m[3].length());
    // insert reports false for a number already seen, which catches a line written twice.
    EXPECT_TRUE(seen[m[1].str()].insert(n).second);
  }
  // Two processes with two threads each make four tags. With 300 distinct numbers per tag, no line
  // was lost.
  ASSERT_EQ(4u, seen.size());
  for (auto& [tag, numbers] : seen) EXPECT_EQ(static_cast<size_t>(kChildLines), numbers.size()) << tag;
}

}  // namespace
