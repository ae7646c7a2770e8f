// The 32-bit program itself, end to end: the i686 opener built with the test settings runs
// under wine32 and QEMU's user-mode emulator, driven by this 64-bit program through the
// doubles of the join scenarios (meeting service on https://127.0.0.1/, fake installer, fake
// client). Every 32-bit start costs a minute or two of emulation, so each run covers what
// only the 32-bit program can show at once: its calling conventions and structure layouts
// along the whole join (exchange, signature checks, downloads, window messages), the WOW64
// views of the registry and of the program folders, DbgHelp from the 32-bit system folder.
// All runs work in a user profile, temporary folder and program folder with accented names,
// which the opener meets as code page 1252 bytes in the ANSI routines. The same runs also start
// the x86_64 build in this prefix: both builds must pass them alike.
#include <gtest/gtest.h>

#include "platform/crash_dump.h"
#include "platform/trust_checks.h"
#include "e2e/e2e_harness.h"
#include "support/assistive.h"
#include "support/minidump_facts.h"
#include "support/test_proxy.h"
#include "ui/progress_window.h"

namespace {

using namespace e2e;

constexpr int kRetry = 501;
constexpr int kGetSupport = 518;
constexpr int kYes = 511;
// Generous bounds that only catch a hang: one emulated start alone takes one to two minutes.
constexpr DWORD kProcessBound = 10 * 60 * 1000;
constexpr DWORD kPageBound = 10 * 60 * 1000;

const std::string kProfile =
    "C:\\users\\Jos\xe9 Pi\xf1"
    "a";  // "José Piña" in code page 1252
const std::string kRoaming = kProfile + "\\AppData\\Roaming";
const std::string kLocal = kProfile + "\\AppData\\Local";
const std::string kTemp = kProfile + "\\Temp";
constexpr char kUserShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// One of the VC90 runtime's uninstall entries that the opener looks for.
constexpr char kRuntimeEntry[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{9BE518E6-ECC6-35A9-88E4-87755C07200F}";

const std::string kI686Program = host_to_windows_path(kI686OpenerHost);
const std::string kNetTitle = "Network Connection failed";

bool is_pe32(const std::string& path) {
  std::string bytes = read_file(path);
  const size_t machine = pe_machine_offset(bytes);
  return machine != 0 && static_cast<unsigned char>(bytes[machine]) == 0x4c &&
         static_cast<unsigned char>(bytes[machine + 1]) == 0x01;
}

bool set_user_folder(const char* name, const std::string& path) {
  make_dirs(path);
  return RegSetKeyValueA(HKEY_CURRENT_USER, kUserShellFolders, name, REG_EXPAND_SZ, path.c_str(),
                         static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS;
}

// The VC90 runtime's uninstall entry in one registry view (KEY_WOW64_32KEY or _64KEY).
void set_runtime_entry(REGSAM view, bool present) {
  if (!present) {
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kRuntimeEntry, view, 0);
    return;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRuntimeEntry, 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Wine installs the VC90 runtime's side-by-side folder with the 32-bit side of a prefix; it is
// moved aside so that the registry views alone decide whether the runtime counts as there.
std::string hide_side_by_side_runtime() {
  std::string winsxs = known_folder(CSIDL_WINDOWS) + "\\winsxs";
  std::string aside = known_folder(CSIDL_WINDOWS) + "\\winsxs-aside";
  make_dirs(aside);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((winsxs + "\\x86_microsoft.vc90.crt_*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "";
  std::string problems;
  do {
    if (!MoveFileA((winsxs + "\\" + found.cFileName).c_str(), (aside + "\\" + found.cFileName).c_str())) {
      problems += std::string("cannot move ") + found.cFileName + "; ";
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return problems;
}

// The accented profile for every opener this program starts: roaming and local application
// data through the shell's folder registry, the temporary folder through the environment.
// Returns what went wrong, or "".
std::string prepare_profile() {
  if (GetACP() != 1252) return "the ANSI code page is " + std::to_string(GetACP()) + ", not 1252";
  if (!set_user_folder("AppData", kRoaming) || !set_user_folder("Local AppData", kLocal)) {
    return "cannot write the user shell folders";
  }
  if (known_folder(CSIDL_APPDATA) != kRoaming || known_folder(CSIDL_LOCAL_APPDATA) != kLocal) {
    return "the shell does not report the accented folders: " + known_folder(CSIDL_APPDATA);
  }
  make_dirs(kTemp);
  SetEnvironmentVariableA("TEMP", kTemp.c_str());
  SetEnvironmentVariableA("TMP", kTemp.c_str());
  return hide_side_by_side_runtime();
}

// Parameter: the build whose opener runs, "i686" (the deliverable's build) or "x86_64" (the
// build every other test uses, for comparison: the same runs pass there).
class I686Run : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { problems_ = new std::string(prepare_profile()); }
  static void TearDownTestSuite() { delete problems_; }

  void SetUp() override {
    ASSERT_EQ(*problems_, "") << "the 32-bit runs cannot be prepared";
    program_ = GetParam() == "i686" ? kI686Program : binary("QuonOpener.exe");
    ASSERT_EQ(is_pe32(program_), GetParam() == "i686") << program_;
    // The i686 program runs as its build signed it, like the deliverable: with the maker's
    // name, which its self-removal checks on its own file.
    if (GetParam() == "i686") ASSERT_TRUE(verify_file_signature(program_.c_str(), nullptr)) << program_;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = make_test_dir(name.c_str());
    // The opener lives in an accented folder too: its log, dump and cleanup target are there.
    opener_dir_ = kProfile + "\\Downloads\\" + name;
    make_dirs(opener_dir_);
    close_fake_clients();
    remove_tree(kLocal + "\\Quon");
    remove_tree(kRoaming + "\\Quon");
    download_dir_ = kRoaming + "\\Quon\\QuonDownload";
    make_dirs(download_dir_);
    set_secure_protocols(0xA80);
    client_record_ = dir_ + "\\client.txt";
    installer_record_ = dir_ + "\\installer.txt";
    signed_client_ = dir_ + "\\signed_client.exe";
    ASSERT_TRUE(
        opener_test::sign_test_file(binary("fake_client.exe"), signed_client_, opener_test::TestSigner::kMaker));
    files_ = dir_ + "\\files";
    make_dirs(files_);
    ASSERT_TRUE(opener_test::sign_test_file(binary("fake_installer.exe"), files_ + "\\Installer.exe",
                                            opener_test::TestSigner::kMaker));
    ASSERT_TRUE(opener_test::sign_test_file(binary("fake_installer.exe"), files_ + "\\vcredist_x86.exe",
                                            opener_test::TestSigner::kMicrosoft));
    ASSERT_TRUE(write_file(files_ + "\\Quon.msi", std::string(300 * 1024, 'q')));
  }

  void TearDown() override {
    opener_.Kill();
    service_.Stop();
    close_fake_clients();
  }

  // A folder whose fake client (placed there later) records into client.txt.
  void client_settings(const std::string& folder, const std::string& extra = "") {
    make_dirs(folder);
    ASSERT_TRUE(write_file(folder + "\\fake_client.cfg", "record=" + client_record_ + "\nlifetime_ms=20000\n" + extra));
  }
  void install_client(const std::string& folder, bool complete = true) {
    client_settings(folder);
    ASSERT_TRUE(CopyFileA(signed_client_.c_str(), (folder + "\\Quon.exe").c_str(), FALSE));
    for (const char* lib : {"qChatApp.dll", "qVideoApp.dll", "Qbaselib.dll"}) {
      if (complete || std::string(lib) != "Qbaselib.dll") ASSERT_TRUE(write_file(folder + "\\" + lib, "lib"));
    }
  }
  // A client already running (the 64-bit fake client, accepting links); returns its record.
  std::string start_running_client() {
    std::string folder = dir_ + "\\running";
    std::string record = dir_ + "\\running.txt";
    make_dirs(folder);
    EXPECT_TRUE(CopyFileA(binary("fake_client.exe").c_str(), (folder + "\\fake_client.exe").c_str(), FALSE));
    EXPECT_TRUE(write_file(folder + "\\fake_client.cfg", "record=" + record + "\nlifetime_ms=900000\n"));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = "\"" + folder + "\\fake_client.exe\"";
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(wait_until([&] { return contains(read_file(record), "ready"); }, 60000));
    return record;
  }
  void installer_steps(const std::string& steps) {
    ASSERT_TRUE(write_file(download_dir_ + "\\fake_installer.cfg",
                           "record=" + installer_record_ + "\nclient_source=" + signed_client_ + "\n" + steps));
  }

  void start(ServiceOptions options) {
    options.files_dir = files_;
    options.idle_exit = 900;  // the emulated start comes before the first request
    ASSERT_TRUE(service_.Start(options));
    ASSERT_TRUE(opener_.Prepare(opener_dir_, "4711", program_, GetParam() == "i686"));
    ASSERT_TRUE(opener_.Start());
  }

  // Runs until the opener ends; returns its exit code and keeps its work window's handle and log.
  int run_to_end() {
    std::string log;
    wait_until(
        [&] {
          if (work_ == nullptr) work_ = work_window();
          log = opener_.Log();
          return !opener_.Running();
        },
        kProcessBound);
    log_ = opener_.Log();
    if (log_.empty()) log_ = log;  // the cleanup copy may have removed it already
    return opener_.Wait(0);
  }

  // Waits for the error page titled `title`; returns its visible texts.
  std::vector<std::string> wait_for_page(const std::string& title) {
    std::vector<std::string> texts;
    wait_until(
        [&] {
          texts = visible_texts(progress_window());
          return std::find(texts.begin(), texts.end(), title) != texts.end() || !opener_.Running();
        },
        kPageBound);
    Sleep(400);  // a read can straddle the switch between panels
    return visible_texts(progress_window());
  }

  // No client: downloads, installs and starts the client (see the test of that name).
  void ExpectJoinToTheInstalledClient();

  static std::string* problems_;
  std::string program_;
  std::string dir_, opener_dir_, download_dir_, files_;
  std::string client_record_, installer_record_, signed_client_;
  std::string log_;
  HWND work_ = nullptr;
  Service service_;
  Opener opener_;
};

std::string* I686Run::problems_ = nullptr;

// No client: the launch exchange and its signature, the three downloads and their signature
// checks, the installer started with the work window's handle, its reports over WM_COPYDATA
// (progress, then the installed client's path) and the client started with the meeting link,
// all in the accented profile; then the self-removal copy, a second 32-bit process, deletes
// the opener and its log. The runtime's entry exists only in the 64-bit registry view, which a
// 32-bit process does not see: the runtime package is fetched and its switch passed.
TEST_P(I686Run, NoClientDownloadsInstallsAndStartsTheClient) { ExpectJoinToTheInstalledClient(); }

// The same join with the prefix's Internet settings pointing at a loopback proxy, as on a
// corporate network: the exchange and every download go through it in CONNECT tunnels that the
// proxy ends when idle, so that later requests may need connections of their own, which the
// 32-bit program once lost on WinINet's pool threads and then waited for without end.
TEST_P(I686Run, NoClientJoinsThroughAProxy) {
  opener_test::TestProxy proxy;
  ASSERT_TRUE(proxy.Start(std::string(), 1000));
  opener_test::ProxiedPrefix proxied(proxy);
  ASSERT_TRUE(proxied.ok());
  ExpectJoinToTheInstalledClient();
  std::string seen = proxy.RequestLog();
  EXPECT_TRUE(contains(seen, "\"method\": \"CONNECT\", \"target\": \"127.0.0.1:443\"")) << seen;
  int asked = 0;
  for (size_t at = seen.find('\n'); at != std::string::npos; at = seen.find('\n', at + 1)) ++asked;
  // The files come on a tunnel of their own when the program takes longer than the proxy's idle
  // time between the exchange and the first download, which depends on the machine's load.
  EXPECT_GE(asked, 1) << seen;
}

void I686Run::ExpectJoinToTheInstalledClient() {
  set_runtime_entry(KEY_WOW64_32KEY, false);
  set_runtime_entry(KEY_WOW64_64KEY, true);
  std::string client_folder = kLocal + "\\Quon\\bin";
  client_settings(client_folder);
  installer_steps("progress=20\nprogress=60\ninstall=" + client_folder + "\nreport_installed\n");
  start(ServiceOptions());
  ASSERT_EQ(run_to_end(), 0) << log_;

  EXPECT_EQ(service_.Count("POST /conf/launch"), 1);
  EXPECT_TRUE(contains(service_.RequestLog(), "m=4711")) << service_.RequestLog();
  for (const char* file : {"Installer.exe", "Quon.msi", "vcredist_x86.exe"}) {
    EXPECT_EQ(service_.Count(std::string("GET /files/") + file), 1) << file;
    EXPECT_TRUE(file_exists(download_dir_ + "\\" + file)) << file;
  }
  std::string installer = read_file(installer_record_);
  ASSERT_NE(work_, nullptr);
  EXPECT_TRUE(contains(installer, "QInstaller --conf.mode=silent --ipc_wnd=" +
                                      std::to_string(reinterpret_cast<intptr_t>(work_)) + " --install_vs2008=true"))
      << installer;
  EXPECT_TRUE(contains(installer, "sent 10 4 -> ")) << installer;
  EXPECT_TRUE(contains(installer, "sent 15 ")) << installer;
  EXPECT_TRUE(wait_until([&] { return contains(read_file(client_record_), "ready"); }, 60000));
  std::string client = read_file(client_record_);
  EXPECT_TRUE(contains(client, client_argument())) << client;
  EXPECT_TRUE(contains(log_, "[param_query_local_path] path is: " + download_dir_ + " dir create")) << log_;
  EXPECT_TRUE(contains(log_, "[launch_silent_install] Installer process created, result:")) << log_;
  EXPECT_TRUE(contains(log_, "[client_launch_app] Quon app process created, result:")) << log_;
  EXPECT_FALSE(contains(log_, "invalid digital signature")) << log_;

  // The cleanup copy runs from the accented temporary folder.
  EXPECT_TRUE(wait_until([&] { return !file_exists(opener_.path()); }, kProcessBound))
      << "the self-removal copy did not delete " << opener_.path();
  EXPECT_TRUE(
      wait_until([&] { return !file_exists(opener_dir_ + "\\qopener_8a4800ea0a3f43f4bafd7706c1a4e7ee.log"); }, 60000));
}

// An installed client found as a 32-bit process sees the folders: the program-files folder the
// system reports to it is the 32-bit one, where an incomplete installation does not count; the
// client in the native program-files folder is found through %ProgramW6432% and started with
// the meeting link.
//
// WinTrust and Crypt32 planted beside the program, and preferred by Wine for it, do not run
// (both are used: the answer's signature and the client's code signature are checked).
TEST_P(I686Run, InstalledClientIsFoundInTheNativeProgramFolder) {
  std::string native = known_folder(CSIDL_PROGRAM_FILES) + "\\Quon\\bin";  // 64-bit view here
  std::string x86 = known_folder(CSIDL_PROGRAM_FILESX86) + "\\Quon\\bin";
  ASSERT_NE(native, x86);
  install_client(native);
  install_client(x86, false);
  const bool i686 = GetParam() == "i686";
  const std::string library = binary(i686 ? "planted_library_i686.dll" : "planted_library.dll");
  {
    // The control: a program of the same kind that imports both runs the planted copies.
    PlantedLibraries control;
    const std::string folder = dir_ + "\\control";
    make_dirs(folder);
    const std::string probe = folder + "\\probe.exe";
    ASSERT_TRUE(control.Plant(folder, library));
    ASSERT_TRUE(CopyFileA(binary(i686 ? "static_import_probe_i686.exe" : "static_import_probe.exe").c_str(),
                          probe.c_str(), FALSE));
    ASSERT_TRUE(control.PreferFor(probe));
    EXPECT_EQ(0, run_and_wait(probe, kProcessBound));
    EXPECT_EQ((std::vector<std::string>{"wintrust", "crypt32"}), control.Ran());
  }
  PlantedLibraries planted;
  ASSERT_TRUE(planted.Plant(opener_dir_, library));
  ASSERT_TRUE(planted.PreferFor(Opener::FileName("4711")));
  start(ServiceOptions());
  int code = run_to_end();
  EXPECT_EQ(std::vector<std::string>{}, planted.Ran());
  remove_tree(native.substr(0, native.rfind('\\')));
  remove_tree(x86.substr(0, x86.rfind('\\')));
  ASSERT_EQ(code, 0) << log_;

  EXPECT_TRUE(contains(log_, "[imp_has_quon_under_path] found quon binaries under: ")) << log_;
  EXPECT_TRUE(contains(log_, native + "\\Quon.exe")) << log_;
  EXPECT_FALSE(contains(log_, x86 + "\\Quon.exe")) << log_;
  EXPECT_TRUE(wait_until([&] { return contains(read_file(client_record_), "ready"); }, 60000));
  EXPECT_TRUE(contains(read_file(client_record_), client_argument())) << read_file(client_record_);
  EXPECT_EQ(service_.Count("GET /files/"), 0);
}

// The runtime's entry exists only in the 32-bit registry view: it is found, so no runtime
// package and no switch. A failed package download shows the network page; Retry fetches the
// package again and starts the installer, whose error report (WM_COPYDATA type 20) shows the
// full-disk page; the close box asks through the leave window, and Yes ends the run with 0.
TEST_P(I686Run, ErrorPagesRetryAndLeave) {
  set_runtime_entry(KEY_WOW64_64KEY, false);
  set_runtime_entry(KEY_WOW64_32KEY, true);
  installer_steps("progress=30\nerror=10016\n");
  ServiceOptions options;
  options.fail = {"package-404:1"};
  start(options);

  std::vector<std::string> page = wait_for_page(kNetTitle);
  std::vector<std::string> want = {kNetTitle, "Please check your network and try again. (Error Code: 1010)", "Retry",
                                   "Get support"};
  std::sort(want.begin(), want.end());
  ASSERT_EQ(page, want) << opener_.Log();
  ASSERT_TRUE(click(progress_window(), kRetry));

  page = wait_for_page("Your disk is full");
  want = {"Your disk is full", "Free up storage and try again (Error Code: 10016)", "Retry", "Get support"};
  std::sort(want.begin(), want.end());
  ASSERT_EQ(page, want) << opener_.Log();
  PostMessageA(progress_window(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(wait_until([] { return leave_window() && IsWindowVisible(leave_window()); }, 60000));
  EXPECT_TRUE(click(leave_window(), kYes));
  EXPECT_EQ(run_to_end(), 0);

  set_runtime_entry(KEY_WOW64_32KEY, false);
  EXPECT_EQ(service_.Count("GET /files/Installer.exe"), 1);
  EXPECT_EQ(service_.Count("GET /files/Quon.msi"), 2);
  EXPECT_EQ(service_.Count("GET /files/vcredist_x86.exe"), 0);
  std::string installer = read_file(installer_record_);
  EXPECT_TRUE(contains(installer, "QInstaller --conf.mode=silent --ipc_wnd=")) << installer;
  EXPECT_FALSE(contains(installer, "--install_vs2008")) << installer;
  EXPECT_TRUE(contains(installer, "sent 20 4 -> ")) << installer;
  EXPECT_TRUE(contains(log_, "[installer_notify_error] error: 10016")) << log_;
}

// By keyboard alone, as a screen reader reads it: the network page gives Retry the focus; Tab
// and Shift+Tab move it between Get support and Retry, where it shows; every label and button
// is read by its text through the accessibility interface, and the page is announced; Enter,
// then Space, press Retry (each time the exchange runs again and the page comes back); Escape
// asks to leave, Tab reaches Yes, and Enter on it ends the run with 0. Keys are real input to
// the window in front.
TEST_P(I686Run, KeyboardAloneThroughTheNetworkPageAndTheLeaveWindow) {
  using namespace assistive;
  CoInitialize(nullptr);
  WinEvents events;
  ASSERT_TRUE(events.hooked());
  ServiceOptions options;
  options.fail = {"launch-404"};
  start(options);
  std::vector<std::string> page = wait_for_page(kNetTitle);
  ASSERT_NE(std::find(page.begin(), page.end(), "Retry"), page.end()) << opener_.Log();
  const HWND window = progress_window();
  const HWND retry = GetDlgItem(window, kRetry);
  const HWND support = GetDlgItem(window, kGetSupport);
  if (GetForegroundWindow() != window) PostMessageA(window, kMsgActivateExisting, 0, 0);
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == window; }, kPageBound));
  ASSERT_TRUE(wait_until([&] { return focus_of(window) == retry; }, kPageBound));

  // What a screen reader reads and hears: the window by the page's title, every label and
  // button by its text.
  EXPECT_EQ(read_accessible(window).name, kNetTitle);
  for (const Control& c : controls_of(window)) {
    if (!c.visible || c.text.empty()) continue;
    const Accessible read = read_accessible(c.window);
    EXPECT_TRUE(read.found) << c.text;
    EXPECT_EQ(read.name, c.text);
  }
  HWND message = nullptr;
  for (const Control& c : controls_of(window)) {
    if (c.visible && contains(c.text, "(Error Code: ")) message = c.window;
  }
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(wait_until(
      [&] {
        take_messages(20);
        return events.saw(EVENT_SYSTEM_ALERT, message);
      },
      60000));

  key_input(VK_TAB);
  ASSERT_TRUE(wait_until([&] { return focus_of(window) == support; }, kPageBound));
  Sleep(400);
  const Pixels retry_plain = screen_pixels_of(retry);
  shift_tab_input();
  ASSERT_TRUE(wait_until([&] { return focus_of(window) == retry; }, kPageBound));
  Sleep(400);
  const Pixels retry_focused = screen_pixels_of(retry);
  EXPECT_GT(differing(retry_plain, retry_focused), 0);  // the focus shows
  EXPECT_GE(lowest_changed_contrast(retry_plain, retry_focused), 3.0);

  const int asked = service_.Count("POST ");
  key_input(VK_RETURN);
  ASSERT_TRUE(wait_until([&] { return service_.Count("POST ") > asked; }, kPageBound)) << opener_.Log();
  page = wait_for_page(kNetTitle);
  ASSERT_NE(std::find(page.begin(), page.end(), kNetTitle), page.end()) << opener_.Log();
  ASSERT_TRUE(wait_until([&] { return focus_of(window) == retry; }, kPageBound));
  key_input(VK_SPACE);  // the focused Retry, pressed by the button's own key
  ASSERT_TRUE(wait_until([&] { return service_.Count("POST ") > asked + 1; }, kPageBound)) << opener_.Log();
  page = wait_for_page(kNetTitle);
  ASSERT_TRUE(wait_until([&] { return focus_of(window) == retry; }, kPageBound));

  key_input(VK_ESCAPE);
  ASSERT_TRUE(wait_until([] { return leave_window() && IsWindowVisible(leave_window()); }, kPageBound));
  const HWND leave = leave_window();
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == leave; }, kPageBound));
  EXPECT_EQ(read_accessible(leave).name, "Quon");
  key_input(VK_TAB);
  ASSERT_TRUE(wait_until([&] { return focus_of(leave) == GetDlgItem(leave, kYes); }, kPageBound));
  key_input(VK_RETURN);
  EXPECT_EQ(run_to_end(), 0);
  CoUninitialize();
}

// Then a fault in a new thread of the running opener ends it through its crash filter, without the
// system's crash dialog. The dump beside the program, written with DbgHelp from the 32-bit system
// folder, is either complete and names that thread, or absent: never an empty or partial file.
// Under QEMU's user-mode emulation Wine's DbgHelp cannot take hold of a 32-bit process
// ("MiniDumpWriteDump failed to initialize process"), so here the dump is absent; a native
// 32-bit Windows writes it.
TEST_P(I686Run, ForwardedLinkGoesToTheRunningClientThenACrashEndsTheRun) {
  std::string running_record = start_running_client();
  ServiceOptions options;
  options.fail = {"launch-404"};
  start(options);
  ASSERT_FALSE(wait_for_page(kNetTitle).empty()) << opener_.Log();

  // A second opener's launch request (WM_COPYDATA 25) reaches this idle opener, which hands the
  // link to the running client over WM_COPYDATA.
  const std::string argument =
      "--url=zazerer://win.launch?h.domain=" + std::string(kOpenerDomainDevelopment) + "&h.path=/j&confno=99";
  const std::string request = "\"C:\\other\\QuonOpener.exe\" \"" + argument + "\"";
  COPYDATASTRUCT data{25, static_cast<DWORD>(request.size() + 1), const_cast<char*>(request.c_str())};
  DWORD_PTR answer = 1;
  ASSERT_TRUE(SendMessageTimeoutA(work_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                  60000, &answer));
  const std::string text = "Quon " + argument;
  EXPECT_TRUE(wait_until(
      [&] {
        return contains(read_file(running_record), "copydata 1 " + std::to_string(text.size() + 1) + " z " + text);
      },
      60000))
      << read_file(running_record);
  EXPECT_TRUE(wait_until(
      [&] { return contains(opener_.Log(), "[client_notify_running_app_actions] send message return: 0"); }, 60000))
      << opener_.Log();
  DWORD thread_id = 0;
  // A thread starting where nothing is mapped faults at once.
  HANDLE thread = CreateRemoteThread(opener_.process(), nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(0x10),
                                     nullptr, 0, &thread_id);
  ASSERT_NE(thread, nullptr) << GetLastError();
  CloseHandle(thread);
  DWORD pid = GetProcessId(opener_.process());
  // The emulator reports the jump into unmapped memory as an illegal instruction.
  DWORD code = static_cast<DWORD>(opener_.Wait(kProcessBound));
  EXPECT_TRUE(code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION) << code;

  std::string dump = opener_dir_ + "\\quon-" + kCrashDumpVersion + "-pid-" + std::to_string(pid) + ".dmp";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((opener_dir_ + "\\*.dmp").c_str(), &found);
  int dumps = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      ++dumps;
      EXPECT_EQ(opener_dir_ + "\\" + found.cFileName, dump);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  // The x86_64 build's DbgHelp works in this prefix: its dump must be there.
  if (GetParam() == "x86_64") ASSERT_EQ(dumps, 1) << dump;
  if (dumps == 0) return;
  opener_test::DumpFacts facts = opener_test::read_dump(read_file(dump));
  EXPECT_TRUE(facts.valid) << read_file(dump).size() << " bytes";
  EXPECT_TRUE(facts.has_exception);
  EXPECT_EQ(facts.thread_id, thread_id);
  EXPECT_EQ(facts.exception_code, code);
}

INSTANTIATE_TEST_SUITE_P(Builds, I686Run, ::testing::Values("i686", "x86_64"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
