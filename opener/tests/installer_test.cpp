// Installer command line, the VC90 runtime and TLS tests on registry states set with reg,
// the installer's reports with their size rules, a silent start of the fake installer, and
// the watchdog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "steps/client_launch.h"
#include "steps/installer.h"
#include "platform/system_probes.h"
#include "data/o2/o2_helpers.h"
#include "platform/byte_buffer.h"
#include "platform/log.h"
#include "platform/message_window.h"
#include "platform/trust_checks.h"
#include "support/test_support.h"

namespace {

// The callbacks below append to these in arrival order, and the tests compare whole vectors, so a
// missing, repeated or unwanted event fails a test just as a wrong value does.
std::vector<int> g_progress;
std::vector<int> g_errors;
std::vector<std::string> g_paths;

void on_progress(void*, int percent) { g_progress.push_back(percent); }
void on_error(void*, int code) { g_errors.push_back(code); }
// Takes exactly `length` bytes, so a terminator counted in the length would show up as an extra
// character in the comparisons.
void on_path(void*, const ByteBuffer* path) { g_paths.emplace_back(path->data, path->length); }

// The callbacks ignore their first argument and write to the globals above, so the first member
// can stay null.
const InstallerEvents kEvents = {nullptr, on_progress, on_path, on_error};

// One entry for both routes: the size tests call it directly, and the work window passes its
// WM_COPYDATA reports to it. True means the report was accepted.
bool report(uint32_t type, const void* data, uint32_t size) {
  return installer_handle_report(type, data, size, &kEvents);
}
void watchdog_tick() { installer_watchdog_tick(&kEvents); }

// Empties only the recorded events. The state behind installer_state() and
// installer_progress_seen() belongs to the installer code and carries over from one test to the
// next in the same process.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_progress.clear();
    g_errors.clear();
    g_paths.clear();
  }
};

std::string text(const ByteBuffer* buffer) {
  return buffer == nullptr ? std::string("<none>") : std::string(buffer->data, buffer->length);
}

TEST(InstallerCommandLine, WindowHandleAndRuntimeSwitch) {
  // The handle is only printed, in decimal, so any number will do and no window has to exist.
  // Without the runtime the switch is left out altogether rather than passed as false.
  ByteBuffer* with = installer_build_command_line(reinterpret_cast<HWND>(920), true);
  ByteBuffer* without = installer_build_command_line(reinterpret_cast<HWND>(920), false);
  EXPECT_EQ("QInstaller --conf.mode=silent --ipc_wnd=920 --install_vs2008=true", text(with));
  EXPECT_EQ("QInstaller --conf.mode=silent --ipc_wnd=920", text(without));
  buffer_free(with);
  buffer_free(without);
}

// --- registry and side-by-side states -------------------------------------------------

long reg(const std::string& arguments) { return o2_test::run_process("reg.exe " + arguments, 30000); }

const char kUninstall[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

TEST(InstallerPrerequisites, Vc90RuntimeByUninstallEntryOrSideBySideFolder) {
  // Each state below is added, checked and removed again. On a machine that already has the
  // runtime, the positive checks would pass without proving anything.
  ASSERT_FALSE(is_vc90_runtime_installed()) << "the prefix already has the runtime";
  for (const char* code : {"{1F1C2DFC-2D24-3E06-BCB8-725134ADF989}", "{57660847-B1F7-35BD-9118-F62EB863A598}"}) {
    const std::string key = std::string("\"") + kUninstall + code + "\"";
    // /reg:32 picks the registry view whatever the bitness of reg.exe, and /f suppresses the
    // overwrite question, which nobody would answer here.
    ASSERT_EQ(0, reg("add " + key + " /v DisplayName /d vc90 /f /reg:32"));
    EXPECT_TRUE(is_vc90_runtime_installed()) << code;
    EXPECT_EQ(0, reg("delete " + key + " /f /reg:32"));
  }
  // The entry is looked up in the 32-bit view only.
  const std::string key = std::string("\"") + kUninstall + "{9BE518E6-ECC6-35A9-88E4-87755C07200F}\"";
  ASSERT_EQ(0, reg("add " + key + " /v DisplayName /d vc90 /f /reg:64"));
  EXPECT_FALSE(is_vc90_runtime_installed());
  EXPECT_EQ(0, reg("delete " + key + " /f /reg:64"));
  // Only the side-by-side folder.
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  // The made-up "_test" ending means the folder has to be recognised by the start of its name, not
  // by one exact name. It stays empty, so its existence alone counts.
  const std::string sxs = std::string(windows) + "\\winsxs\\x86_microsoft.vc90.crt_1fc8b3b9a1e18e3b_9.0.30729.1_test";
  ASSERT_TRUE(CreateDirectoryA(sxs.c_str(), nullptr));
  EXPECT_TRUE(is_vc90_runtime_installed());
  RemoveDirectoryA(sxs.c_str());
  // The answer changes back as soon as the folder is gone, so a result remembered from the
  // previous call would fail here.
  EXPECT_FALSE(is_vc90_runtime_installed());
}

TEST(InstallerPrerequisites, SecureProtocolsNeedsTls11And12) {
  const std::string key = "\"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\"";
  HKEY settings = nullptr;
  DWORD original = 0, type = 0, size = sizeof(original);
  bool had_value = false;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0, KEY_READ,
                    &settings) == ERROR_SUCCESS) {
    had_value = RegQueryValueExA(settings, "SecureProtocols", nullptr, &type, reinterpret_cast<BYTE*>(&original),
                                 &size) == ERROR_SUCCESS &&
                type == REG_DWORD;
    RegCloseKey(settings);
  }
  const struct {
    const char* data;
    bool enabled;
  } cases[] = {{"0xA80", true}, {"0xA00", true}, {"0x880", false}, {"0x280", false}, {"0", false}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, reg("add " + key + " /v SecureProtocols /t REG_DWORD /d " + c.data + " /f"));
    EXPECT_EQ(c.enabled, is_tls11_and_12_enabled()) << c.data;
  }
  ASSERT_EQ(0, reg("add " + key + " /v SecureProtocols /t REG_SZ /d 2688 /f"));
  EXPECT_FALSE(is_tls11_and_12_enabled());
  ASSERT_EQ(0, reg("delete " + key + " /v SecureProtocols /f"));
  EXPECT_FALSE(is_tls11_and_12_enabled());
  if (had_value) reg("add " + key + " /v SecureProtocols /t REG_DWORD /d " + std::to_string(original) + " /f");
}

// --- reports -------------------------------------------------------------------------

TEST_F(Installer, ReportsAndTheirSizeRules) {
  const int32_t value = 42;
  const char path[] = "C:\\Client\\Quon.exe";
  EXPECT_FALSE(report(10, &value, 2));
  // A refused report must not count as progress, since progress stops the watchdog. This also
  // relies on no earlier test in the process having left progress marked as seen.
  EXPECT_FALSE(installer_progress_seen());
  EXPECT_TRUE(report(10, &value, 4));
  EXPECT_TRUE(installer_progress_seen());
  // The size must be exactly 4: 8 bytes are refused just like the 2 above, although the first four
  // hold a valid number.
  EXPECT_FALSE(report(20, &value, 8));
  EXPECT_FALSE(report(15, path, 0));
  EXPECT_FALSE(report(15, nullptr, 5));
  // Type 25 is refused even with well-formed data, because it is not one of the installer's
  // reports.
  EXPECT_FALSE(report(25, path, sizeof(path)));
  // sizeof counts the terminator, so 19 bytes are sent and the callback must receive the 18
  // characters of the path.
  EXPECT_TRUE(report(15, path, sizeof(path)));
  EXPECT_EQ(kInstallerClientHandled, installer_state());
  const int32_t full = 10016;
  EXPECT_TRUE(report(20, &full, 4));
  // An error report still changes the state after the client's path has been handled.
  EXPECT_EQ(kInstallerError, installer_state());
  EXPECT_EQ(std::vector<int>{42}, g_progress);
  EXPECT_EQ(std::vector<std::string>{path}, g_paths);  // without the sent terminator
  EXPECT_EQ(std::vector<int>{10016}, g_errors);
}

// A work window whose WM_COPYDATA goes to the installer's report handling.
void report_dispatch(void*, uint32_t type, const void* data, uint32_t length) { report(type, data, length); }

// `handlers` must be declared before `window`, whose initializer passes its address: members are
// initialized in declaration order. The destructor destroys the window while `handlers` still
// exists.
struct WorkWindow {
  MessageWindowHandlers handlers = {nullptr, report_dispatch, nullptr};
  HWND window = work_msg_window_create("o2_installer_test_work_window", &handlers);
  ~WorkWindow() { DestroyWindow(window); }
};

// Writes the script beside the program before the signed copy is made, and returns that copy's
// path, or an empty string if signing failed.
std::string fake_installer(const std::string& dir, const std::string& steps,
                           opener_test::TestSigner signer = opener_test::TestSigner::kMaker) {
  opener_test::write_file(dir + "\\fake_installer.cfg", "record=" + dir + "\\record.txt\n" + steps);
  return o2_test::signed_double("fake_installer.exe", dir, "Installer.exe", signer);
}

// The path buffer remains the caller's and is freed whether or not the start succeeded.
bool launch(const std::string& path, bool runtime, HWND window) {
  ByteBuffer* buffer = buffer_new_text(path.c_str());
  const bool started = launch_silent_install(buffer, runtime, window);
  buffer_free(buffer);
  return started;
}

TEST_F(Installer, SilentStartAndReportsThroughTheWorkWindow) {
  const std::string dir = opener_test::make_test_dir("o2-installer");
  const std::string installer =
      fake_installer(dir, "progress=42\nsend=10 2 5\nreport_path=C:\\x\\Quon.exe\nsend=20 3 1\nerror=10016\n");
  ASSERT_FALSE(installer.empty());
  WorkWindow work;
  ASSERT_NE(nullptr, work.window);
  log_open(dir.c_str());
  ASSERT_TRUE(launch(installer, true, work.window));
  log_close();
  EXPECT_EQ(kInstallerStarted, installer_state());
  ASSERT_TRUE(o2_test::wait_for_text(dir + "\\record.txt", "done", 30000));
  const std::string record = opener_test::read_file(dir + "\\record.txt");
  const std::string expected =
      "QInstaller --conf.mode=silent --ipc_wnd=" + std::to_string(reinterpret_cast<intptr_t>(work.window)) +
      " --install_vs2008=true\n";
  EXPECT_NE(std::string::npos, record.find(expected)) << record;
  const std::string log = opener_test::read_file(dir + "\\" + kLogFileName);
  EXPECT_NE(std::string::npos, log.find("] " + installer + "\n[")) << log;
  EXPECT_NE(std::string::npos, log.find("] " + expected)) << log;
  EXPECT_NE(std::string::npos, log.find("] [launch_silent_install] Installer process created, result:")) << log;
  EXPECT_EQ(std::vector<int>{42}, g_progress);
  EXPECT_EQ(std::vector<std::string>{"C:\\x\\Quon.exe"}, g_paths);
  EXPECT_EQ(std::vector<int>{10016}, g_errors);
  EXPECT_EQ(kInstallerError, installer_state());
}

TEST_F(Installer, FakeInstallerInstallsAndReportsTheClient) {
  const std::string dir = opener_test::make_test_dir("o2-install");
  const std::string roaming = o2_test::shell_folder(CSIDL_APPDATA) + "\\Quon";
  const std::string client = o2_test::signed_double("fake_client.exe", dir, "client.exe");
  const std::string installer =
      fake_installer(dir, "client_source=" + client + "\ninstall=" + roaming + "\\bin\nreport_installed\n");
  WorkWindow work;
  ASSERT_TRUE(launch(installer, false, work.window));
  ASSERT_TRUE(o2_test::wait_for_text(dir + "\\record.txt", "done", 30000));
  EXPECT_EQ(std::vector<std::string>{roaming + "\\bin\\Quon.exe"}, g_paths);
  // The search for an installed client must arrive at the reported path by itself, without using
  // the report.
  ByteBuffer* found = client_has_installed_app();
  EXPECT_EQ(roaming + "\\bin\\Quon.exe", text(found));
  buffer_free(found);
  // This is the user's real roaming folder: a client left there would be found by later tests that
  // expect none.
  o2_test::remove_tree(roaming);
}

TEST_F(Installer, InstallerSignedBySomeoneElseIsNotStarted) {
  const std::string dir = opener_test::make_test_dir("o2-installer");
  const std::string installer = fake_installer(dir, "", opener_test::TestSigner::kOther);
  ASSERT_FALSE(installer.empty());
  log_open(dir.c_str());
  EXPECT_FALSE(launch(installer, false, reinterpret_cast<HWND>(1)));
  log_close();
  EXPECT_NE(std::string::npos,
            opener_test::read_file(dir + "\\" + kLogFileName)
                .find("] [launch_silent_install] Error! installer file has invalid digital signature.\n"));
  EXPECT_EQ(kInstallerStarting, installer_state());
  EXPECT_FALSE(launch_silent_install(nullptr, false, nullptr));
  Sleep(500);
  EXPECT_FALSE(opener_test::file_exists(dir + "\\record.txt"));
}

// The installer is held from its check until it has started: another process of the user
// cannot write, delete or rename it in between, and one that holds it open for writing keeps
// it from starting.
opener_test::SwapAttempt g_swap_at_start;
int swap_at_start(LaunchTargetKind, const char*, const char* target, const char*, int, bool) {
  g_swap_at_start = opener_test::try_to_swap(target);
  return 42;
}

TEST_F(Installer, TheCheckedInstallerIsTheOneThatStarts) {
  const std::string dir = opener_test::make_test_dir("o2-installer-held");
  const std::string installer = fake_installer(dir, "");
  ASSERT_FALSE(installer.empty());
  shell_open_set_hook(swap_at_start);
  g_swap_at_start = {};
  EXPECT_TRUE(launch(installer, false, reinterpret_cast<HWND>(1)));
  shell_open_set_hook(nullptr);
  ASSERT_TRUE(g_swap_at_start.tried);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), g_swap_at_start.write_error);
  EXPECT_FALSE(g_swap_at_start.deleted);
  EXPECT_FALSE(g_swap_at_start.renamed);
  EXPECT_EQ(0u, opener_test::try_to_swap(installer).write_error);  // released after the start

  HANDLE writer = CreateFileA(installer.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  shell_open_set_hook(swap_at_start);
  g_swap_at_start = {};
  log_open(dir.c_str());
  EXPECT_FALSE(launch(installer, false, reinterpret_cast<HWND>(1)));
  log_close();
  shell_open_set_hook(nullptr);
  CloseHandle(writer);
  EXPECT_FALSE(g_swap_at_start.tried);  // nothing was started
  EXPECT_NE(std::string::npos,
            opener_test::read_file(dir + "\\" + kLogFileName)
                .find("] [launch_silent_install] Error! installer file has invalid digital signature.\n"));
}

// --- watchdog ------------------------------------------------------------------------

TEST_F(Installer, WatchdogLaunchesARunningInstalledClientAfterThreeSeconds) {
  const std::string dir = opener_test::make_test_dir("o2-watchdog");
  const std::string roaming = o2_test::shell_folder(CSIDL_APPDATA) + "\\Quon";
  const std::string client_dir = roaming + "\\bin";
  const std::string client = o2_test::signed_double("fake_client.exe", dir, "client.exe");
  ASSERT_TRUE(o2_test::make_client_folder(client_dir, client));
  opener_test::write_file(client_dir + "\\fake_client.cfg", "record=" + dir + "\\client.txt\nlifetime_ms=20000\n");
  HANDLE running = o2_test::start_process("\"" + client_dir + "\\Quon.exe\"");
  ASSERT_TRUE(o2_test::wait_for_text(dir + "\\client.txt", "ready", 20000));
  // With no steps the installer sends no progress, which would stop the watchdog.
  const std::string installer = fake_installer(dir, "");

  ASSERT_TRUE(launch(installer, false, reinterpret_cast<HWND>(1)));
  watchdog_tick();
  EXPECT_TRUE(g_paths.empty());  // not before 3 s
  // 100 ms more than the limit, so that a coarse tick count cannot leave the wait just short of
  // it.
  Sleep(3100);
  watchdog_tick();
  EXPECT_EQ(std::vector<std::string>{client_dir + "\\Quon.exe"}, g_paths);
  EXPECT_EQ(kInstallerClientHandled, installer_state());
  // The path is handed over once only; later ticks find the client already handled.
  watchdog_tick();
  EXPECT_EQ(1u, g_paths.size());

  // A Retry takes a new start tick; a progress report stops the watchdog.
  g_paths.clear();
  ASSERT_TRUE(launch(installer, false, reinterpret_cast<HWND>(1)));
  // The first launch is more than 3 s old by now, so a start tick kept from it would hand over the
  // path at once.
  watchdog_tick();
  EXPECT_TRUE(g_paths.empty());
  const int32_t percent = 5;
  report(10, &percent, 4);
  Sleep(3100);
  watchdog_tick();
  EXPECT_TRUE(g_paths.empty());

  // The client has to exit before the folder is removed, since Windows does not delete the file of
  // a running program.
  o2_test::close_windows(kClientWindowClass);
  o2_test::wait_exit(running, 10000);
  CloseHandle(running);
  o2_test::remove_tree(roaming);
}

}  // namespace
