// Start-up: launch-mode choice, the cleanup run, secrets masked in log lines, and whole
// runs of the program (normal run ended by a quit request, second instance, elevated start).
#include <gtest/gtest.h>

#include <string>

#include "steps/launch_params.h"
#include "main/startup.h"
#include "data/o2/o2_helpers.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "platform/message_window.h"

namespace {

// Started by spawn_self_removal as the cleanup copy of this program: record the command line
// for the test that asked for it, and stop before any test runs.
const bool g_is_cleanup_copy = [] {
  if (!startup_has_text(GetCommandLineA(), kCleanupMarker)) return false;
  opener_test::write_file(o2_test::env("O2_SPAWN_OUT"), GetCommandLineA());
  ExitProcess(0);
  return true;
}();

std::string masked(const char* text) {
  ByteBuffer* out = buffer_new(64);
  EXPECT_EQ(1, startup_append_masked(out, text));
  std::string result(out->data ? out->data : "", out->length);
  buffer_free(out);
  return result;
}

std::string cleanup_target(const char* command_line) {
  ByteBuffer* path = startup_cleanup_target(command_line);
  std::string result = path == nullptr ? "<none>" : std::string(path->data, path->length);
  buffer_free(path);
  return result;
}

TEST(Startup, LaunchModeNeedsAQuoteInFrontOfUrl) {
  EXPECT_EQ(2, startup_choose_launch_mode("\"C:\\q.exe\" \"--url=zazerer://x\""));
  EXPECT_EQ(1, startup_choose_launch_mode("\"C:\\q.exe\" --url=zazerer://x"));
  EXPECT_EQ(1, startup_choose_launch_mode("\"C:\\q_m1.exe\""));
  EXPECT_EQ(1, startup_choose_launch_mode(nullptr));
}

TEST(Startup, CleanupTargetRunsToAmpersandOrEnd) {
  EXPECT_EQ("C:\\d\\x_m1.exe", cleanup_target("\"C:\\t\\qm1.tmp\" -DAF8C715436E44649F1312698287E6A5=C:\\d\\x_m1.exe"));
  EXPECT_EQ("C:\\d\\a b.exe", cleanup_target("x -DAF8C715436E44649F1312698287E6A5=C:\\d\\a b.exe&more"));
  EXPECT_EQ("<none>", cleanup_target("x -DAF8C715436E44649F1312698287E6A5="));
  EXPECT_EQ("<none>", cleanup_target("x -DAF8C715436E44649F1312698287E6A5=&y"));
  EXPECT_EQ("<none>", cleanup_target("\"C:\\q.exe\""));
}

TEST(Startup, SecretsAreMaskedByLength) {
  EXPECT_EQ("\"C:\\d\\join_m123_k<16 bytes>_uabc.exe\" /normal.priviledge",
            masked("\"C:\\d\\join_m123_kABCDEFGHIJKLMNOP_uabc.exe\" /normal.priviledge"));
  EXPECT_EQ("C:\\d\\join_m1_k<5 bytes>.exe", masked("C:\\d\\join_m1_kSECRE.exe"));
  EXPECT_EQ("C:\\d\\join_m1_k<5 bytes> (1).exe", masked("C:\\d\\join_m1_kSECRE (1).exe"));
  EXPECT_EQ("\"C:\\q.exe\" \"--url=<27 bytes>\"", masked("\"C:\\q.exe\" \"--url=zazerer://win.launch?abcdef\""));
  EXPECT_EQ("Quon --url=<9 bytes>", masked("Quon --url=zazerer:x"));
  EXPECT_EQ("plain text", masked("plain text"));
}

// --- the cleanup run -----------------------------------------------------------------

struct Leftovers {
  std::string dir, opener, log;
};

Leftovers make_leftovers() {
  Leftovers l;
  l.dir = opener_test::make_test_dir("o2-cleanup");
  l.opener = l.dir + "\\join_m1.exe";
  l.log = l.dir + "\\" + kLogFileName;
  opener_test::write_file(l.opener, "opener");
  opener_test::write_file(l.log, "log");
  return l;
}

TEST(Startup, CleanupFilesDeletesTheOpenerAndItsLog) {
  Leftovers l = make_leftovers();
  ByteBuffer* path = buffer_new_text(l.opener.c_str());
  startup_cleanup_files(path, 10);
  buffer_free(path);
  EXPECT_FALSE(opener_test::file_exists(l.opener));
  EXPECT_FALSE(opener_test::file_exists(l.log));
}

TEST(Startup, CleanupGivesUpOnALockedFileAndStillDeletesTheLog) {
  Leftovers l = make_leftovers();
  HANDLE lock = CreateFileA(l.opener.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  ByteBuffer* path = buffer_new_text(l.opener.c_str());
  startup_cleanup_files(path, 1);  // 19 tries, 1 ms apart
  buffer_free(path);
  CloseHandle(lock);
  EXPECT_TRUE(opener_test::file_exists(l.opener));
  EXPECT_FALSE(opener_test::file_exists(l.log));
}

std::string program_copy(const std::string& dir, const std::string& name) {
  const std::string copy = dir + "\\" + name;
  EXPECT_TRUE(CopyFileA(o2_test::build_file("QuonOpener.exe").c_str(), copy.c_str(), FALSE));
  o2_test::set_file_time(copy, o2_test::utc_days_ago(0));
  return copy;
}

TEST(Startup, CleanupRunOfTheProgramDeletesFileAndLogOnly) {
  Leftovers l = make_leftovers();
  const std::string tool_dir = opener_test::make_test_dir("o2-cleaner");
  const std::string cleaner = program_copy(tool_dir, "qm1A2B.tmp");
  // The --url= argument must not turn the cleanup run into a normal run.
  const long code =
      o2_test::run_process("\"" + cleaner + "\" \"--url=zazerer://x\" " + kCleanupMarker + l.opener, 30000);
  EXPECT_EQ(0, code);
  EXPECT_FALSE(opener_test::file_exists(l.opener));
  EXPECT_FALSE(opener_test::file_exists(l.log));
  EXPECT_FALSE(opener_test::file_exists(tool_dir + "\\" + kLogFileName));  // no log in a cleanup run
}

TEST(Startup, CleanupRunOfAMissingFileEndsAtOnce) {
  const std::string dir = opener_test::make_test_dir("o2-cleaner");
  const std::string cleaner = program_copy(dir, "qm1A2C.tmp");
  const DWORD start = GetTickCount();
  EXPECT_EQ(0, o2_test::run_process("\"" + cleaner + "\" " + kCleanupMarker + dir + "\\gone.exe", 30000));
  EXPECT_LT(GetTickCount() - start, 15000u);  // far below 19 one-second retries
}

TEST(StartupChild, SpawnSelfRemoval) {
  if (o2_test::env("O2_CHILD_OUT").empty()) GTEST_SKIP() << "runs only as a child";
  spawn_self_removal();
  opener_test::write_file(o2_test::env("O2_CHILD_OUT"), "spawned");
}

// Runs a copy of this program that calls spawn_self_removal; returns what the cleanup copy
// recorded (empty when none started).
std::string spawn_from(const std::string& program) {
  const std::string dir = program.substr(0, program.find_last_of('\\'));
  SetEnvironmentVariableA("O2_SPAWN_OUT", (dir + "\\spawned.txt").c_str());
  HANDLE child = o2_test::start_child(program, "StartupChild.SpawnSelfRemoval", dir + "\\child.txt");
  SetEnvironmentVariableA("O2_SPAWN_OUT", nullptr);
  EXPECT_EQ(0, o2_test::wait_exit(child, 60000));
  CloseHandle(child);
  EXPECT_TRUE(o2_test::wait_for_text(dir + "\\child.txt", "spawned", 1000));
  o2_test::wait_until([&] { return opener_test::file_exists(dir + "\\spawned.txt"); }, 5000);
  return opener_test::read_file(dir + "\\spawned.txt");
}

TEST(Startup, SelfRemovalCopyStartsOnlyWhenTheOpenerIsSigned) {
  const std::string dir = opener_test::make_test_dir("o2-spawn");
  const std::string signed_copy = dir + "\\join_m1.exe";
  ASSERT_TRUE(opener_test::sign_test_file(opener_test::self_path(), signed_copy, opener_test::TestSigner::kMaker));
  const std::string line = spawn_from(signed_copy);
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  EXPECT_EQ(0u, line.find(std::string("\"") + temp + "qm")) << line;
  EXPECT_NE(std::string::npos, line.find(".tmp\" " + std::string(kCleanupMarker) + signed_copy)) << line;
  if (line.size() > 1) DeleteFileA(line.substr(1, line.find('"', 1) - 1).c_str());  // the copy of this test

  const std::string other_dir = opener_test::make_test_dir("o2-spawn");
  const std::string other_copy = other_dir + "\\join_m1.exe";
  ASSERT_TRUE(opener_test::sign_test_file(opener_test::self_path(), other_copy, opener_test::TestSigner::kOther));
  EXPECT_EQ("", spawn_from(other_copy));
}

// --- whole runs ----------------------------------------------------------------------

// The work window of a running opener (a message-only window).
HWND find_work_window() { return FindWindowExA(HWND_MESSAGE, nullptr, kWorkWindowClass, nullptr); }

// A started opener. It is ended when the guard goes, whatever the test got to: a run left
// behind would hold the user's single-instance lock and fail every later whole run.
class OpenerRun {
 public:
  // Starts the opener (its quoted path + arguments, in its own folder) and waits for its
  // work window. A loaded machine can take long to start a program under Wine.
  explicit OpenerRun(const std::string& quoted_tail) {
    const std::string folder = quoted_tail.substr(0, quoted_tail.find_last_of('\\'));
    process_ = o2_test::start_process("\"" + quoted_tail, folder);
    if (process_ != nullptr) {
      o2_test::wait_until([&] { return (work_ = find_work_window()) != nullptr || ended(); }, 90000);
    }
  }
  ~OpenerRun() {
    if (process_ == nullptr) return;
    if (!ended()) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
  }
  OpenerRun(const OpenerRun&) = delete;
  OpenerRun& operator=(const OpenerRun&) = delete;

  HWND work() const { return work_; }
  // Exit code, or -1 when the opener did not end within `ms`.
  long Wait(DWORD ms) const { return o2_test::wait_exit(process_, ms); }

 private:
  bool ended() const { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
  HANDLE process_ = nullptr;
  HWND work_ = nullptr;
};

// The quit request another process can send: type 26 starting with 'U'.
LRESULT send_quit_request(HWND work) {
  COPYDATASTRUCT quit = {kCopyDataQuitRequest, 2, const_cast<char*>("U")};
  return SendMessageA(work, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&quit));
}

TEST(Startup, NormalRunLogsAndEndsWithAQuitRequest) {
  const std::string dir = opener_test::make_test_dir("o2-run");
  const std::string opener = program_copy(dir, "join_m123_kSECRETSECRET_u9.exe");
  const std::string log = dir + "\\" + kLogFileName;
  OpenerRun run(opener + "\" /normal.priviledge");
  ASSERT_NE(nullptr, run.work()) << opener_test::read_file(log);
  EXPECT_EQ(0, send_quit_request(run.work()));
  EXPECT_EQ(0, run.Wait(30000));
  const std::string text = opener_test::read_file(log);
  EXPECT_NE(std::string::npos, text.find("] Main Start\n"));
  EXPECT_NE(std::string::npos, text.find("] Command line:\"" + dir +
                                         "\\join_m123_k<12 bytes>_u9.exe\" "
                                         "/normal.priviledge Instance:0x"));
  EXPECT_NE(std::string::npos, text.find(" Show State:"));
  EXPECT_NE(std::string::npos, text.find("] Main End\n"));
  EXPECT_EQ(std::string::npos, text.find("SECRETSECRET"));
}

TEST(Startup, UrlArgumentRunKeepsTheLinkOutOfTheLog) {
  const std::string dir = opener_test::make_test_dir("o2-url");
  const std::string opener = program_copy(dir, "QuonOpener.exe");
  const std::string log = dir + "\\" + kLogFileName;
  OpenerRun run(opener + "\" \"--url=zazerer://win.launch?SECRETLINK\" /normal.priviledge");
  ASSERT_NE(nullptr, run.work()) << opener_test::read_file(log);
  EXPECT_EQ(0, send_quit_request(run.work()));
  EXPECT_EQ(0, run.Wait(30000));
  const std::string text = opener_test::read_file(log);
  EXPECT_NE(std::string::npos, text.find("QuonOpener.exe\" \"--url=<31 bytes>\" /normal.priviledge Instance:")) << text;
  EXPECT_EQ(std::string::npos, text.find("SECRETLINK")) << text;
}

// Wine reports the user as an Administrator, so a start without the switch takes the
// elevated first run. Either the relaunch with the desktop user's token happens (the first
// process ends with 0 and a second one logs the switch), or no token is found and the run
// goes on with administrator rights; both must end up in one normal run.
TEST(Startup, ElevatedStartEndsInOneNormalRun) {
  const std::string dir = opener_test::make_test_dir("o2-elevated");
  const std::string opener = program_copy(dir, "join_m123.exe");
  const std::string log = dir + "\\" + kLogFileName;
  OpenerRun run(opener + "\"");
  ASSERT_NE(nullptr, run.work()) << opener_test::read_file(log);
  const std::string text = opener_test::read_file(log);
  const bool relaunched = text.find("/normal.priviledge Instance:") != std::string::npos;
  if (relaunched) {
    EXPECT_EQ(0, run.Wait(1000));
  } else {
    EXPECT_NE(std::string::npos, text.find("join_m123.exe\" Instance:"));
  }
  send_quit_request(run.work());
  EXPECT_TRUE(o2_test::wait_until([&] { return find_work_window() == nullptr; }, 30000));
  if (!relaunched) EXPECT_EQ(0, run.Wait(30000));
  const std::string after = opener_test::read_file(log);
  size_t starts = 0;
  for (size_t at = after.find("] Main Start\n"); at != std::string::npos; at = after.find("] Main Start\n", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(1u, starts);  // the relaunching process stops before its log is opened
}

TEST(Startup, StaleCopyEndsWithZeroAndShowsNothing) {
  const std::string dir = opener_test::make_test_dir("o2-run");
  const std::string opener = program_copy(dir, "join_m123.exe");
  o2_test::set_file_time(opener, o2_test::utc_days_ago(1));
  EXPECT_EQ(0, o2_test::run_process("\"" + opener + "\" /normal.priviledge", 30000));
  const std::string text = opener_test::read_file(dir + "\\" + kLogFileName);
  EXPECT_NE(std::string::npos, text.find("] Main End\n"));
}

// A stand-in for a running opener: holds the user's lock and owns a progress-window class
// window that records message 3025.
LRESULT CALLBACK progress_stand_in(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER + 2001) {
    opener_test::write_file(o2_test::env("O2_CHILD_OUT"), "3025");
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST(StartupChild, RunningOpener) {
  const std::string out = o2_test::env("O2_CHILD_OUT");
  if (out.empty()) GTEST_SKIP() << "runs only as a child";
  if (!acquire_single_instance_lock()) return;
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = progress_stand_in;
  window_class.lpszClassName = "qlaunchermain";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "qlaunchermain", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  opener_test::write_file(out + ".ready", window != nullptr ? "ready" : "no window");
  SetTimer(nullptr, 0, 30000, nullptr);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0 && message.message != WM_TIMER) DispatchMessageA(&message);
}

TEST(Startup, SecondInstanceOfTheUserEndsWithOneAndWakesTheFirst) {
  const std::string dir = opener_test::make_test_dir("o2-second");
  const std::string out = dir + "\\first.txt";
  HANDLE first = o2_test::start_child(opener_test::self_path(), "StartupChild.RunningOpener", out);
  ASSERT_TRUE(o2_test::wait_for_text(out + ".ready", "ready", 30000));
  const std::string opener = program_copy(dir, "join_m123.exe");
  EXPECT_EQ(1, o2_test::run_process("\"" + opener + "\" /normal.priviledge", 30000));
  EXPECT_TRUE(o2_test::wait_for_text(out, "3025", 10000));
  EXPECT_EQ(0, o2_test::wait_exit(first, 30000));
  CloseHandle(first);
  const std::string text = opener_test::read_file(dir + "\\" + kLogFileName);
  EXPECT_NE(std::string::npos, text.find("] MyMain Failed to init.\n"));
}

TEST(Startup, ExplorerDevicePathKeepsTheBackslashAfterTheDrive) {
  const std::string long_folder = "C:\\" + std::string(245, 'w');  // 248 bytes
  const std::string long_device(300, 'd');
  const struct {
    const char* device;
    std::string windows;
    uint32_t size;
    const char* expected;  // none: refused
  } cases[] = {
      {"\\Device\\HarddiskVolume3", "C:\\Windows", 600, "\\Device\\HarddiskVolume3\\Windows\\explorer.exe"},
      {"\\Device\\HarddiskVolume1", "D:\\WINNT\\Sys", 600, "\\Device\\HarddiskVolume1\\WINNT\\Sys\\explorer.exe"},
      {"\\Device\\HarddiskVolume3", "C:\\Windows", 44, nullptr},  // no room for the terminator
      {"\\Device\\HarddiskVolume3", "C:\\Windows", 45, "\\Device\\HarddiskVolume3\\Windows\\explorer.exe"},
      {"\\Device\\X", "\\\\server\\Windows", 600, nullptr},  // no drive
      {"\\Device\\X", "C", 600, nullptr},
      {"\\Device\\X", long_folder, 600, nullptr},
      {"\\Device\\X", long_folder.substr(0, 247), 600, "keep"},
      {long_device.c_str(), "C:\\" + std::string(230, 'w'), 600, nullptr},  // 521 bytes or more
  };
  for (const auto& c : cases) {
    char out[600] = {};
    const bool built = startup_explorer_device_path(c.device, c.windows.c_str(), out, c.size);
    EXPECT_EQ(c.expected != nullptr, built) << c.windows << " " << c.size;
    if (built && std::string(c.expected) != "keep") EXPECT_EQ(c.expected, std::string(out));
  }
}

}  // namespace
