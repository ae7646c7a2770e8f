// End-to-end join scenarios: the real opener (test build) under Wine, the meeting-service
// double on https://127.0.0.1/, the fake installer and the fake client. Each scenario starts
// from its own prefix state (client folders, download folder, runtime marker, TLS setting).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "e2e/e2e_harness.h"

namespace {

using namespace e2e;

constexpr int kYes = 511;
constexpr int kRetry = 501;
constexpr int kJoinFromBrowser = 504;
constexpr int kGetSupport = 518;
constexpr int kInternetOptions = 522;

// Patches the COFF machine field of a PE file to ARM64, so it cannot start here.
bool make_unstartable(const std::string& path) {
  std::string bytes = read_file(path);
  const size_t machine = pe_machine_offset(bytes);
  if (machine == 0) return false;
  bytes[machine] = static_cast<char>(0x64);
  bytes[machine + 1] = static_cast<char>(0xAA);
  return write_file(path, bytes);
}

double timed_run(const std::string& command_line);
double median_of(std::vector<double> values);

// One measured run of the opener: seconds from its start to the end point, and the steps
// between as its log times them.
struct BenchRun {
  double seconds = 0;
  std::string steps;
};
struct BenchStep {
  const char* name;
  std::initializer_list<const char*> parts;  // all in the log line that ends the step
};
long day_ms(const SYSTEMTIME& t);
long log_stamp(const std::string& log, std::initializer_list<const char*> parts);
std::string step_lines(const std::string& log, const SYSTEMTIME& started, std::initializer_list<BenchStep> steps);
const BenchRun& median_run(std::vector<BenchRun>& runs);

class Join : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& ch : name) {
      if (ch == '/') ch = '-';
    }
    dir_ = make_test_dir(name.c_str());
    close_fake_clients();
    local_root_ = known_folder(CSIDL_LOCAL_APPDATA) + "\\Quon";
    remove_tree(local_root_);
    download_dir_ = known_folder(CSIDL_APPDATA) + "\\Quon\\QuonDownload";
    remove_tree(known_folder(CSIDL_APPDATA) + "\\Quon");
    make_dirs(download_dir_);
    remove_tree(runtime_marker());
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
    ASSERT_TRUE(write_file(files_ + "\\Quon.msi", std::string(600 * 1024, 'q')));
    client_folder_ = local_root_ + "\\bin";
  }

  void TearDown() override {
    opener_.Kill();
    service_.Stop();
    close_fake_clients();
    if (browser_registered_) unregister_browser();
    remove_tree(runtime_marker());
  }

  void runtime_installed() { make_dirs(runtime_marker()); }

  // Makes a recording double the prefix's handler of http and https addresses, in place of
  // Wine's bridge to the host's browser; returns the file it records into. Wine reads URL
  // handlers from the machine's classes only.
  std::string register_browser() {
    std::string folder = dir_ + "\\browser";
    make_dirs(folder);
    std::string program = folder + "\\browser.exe";
    std::string record = folder + "\\opened.txt";
    EXPECT_TRUE(CopyFileA(binary("fake_client.exe").c_str(), program.c_str(), FALSE));
    EXPECT_TRUE(write_file(folder + "\\fake_client.cfg", "record=" + record + "\nlifetime_ms=500\n"));
    std::string command = "\"" + program + "\" \"%1\"";
    for (int i = 0; i < 2; ++i) {
      char old[1024] = {};
      DWORD size = sizeof(old) - 1;
      if (RegGetValueA(HKEY_LOCAL_MACHINE, kUrlCommand[i], nullptr, RRF_RT_REG_SZ, nullptr, old, &size) ==
          ERROR_SUCCESS) {
        browser_saved_[i] = old;
      }
      EXPECT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, kUrlCommand[i], nullptr, REG_SZ, command.c_str(),
                                static_cast<DWORD>(command.size() + 1)),
                ERROR_SUCCESS);
    }
    browser_registered_ = true;
    return record;
  }
  void unregister_browser() {
    for (int i = 0; i < 2; ++i) {
      const std::string& old = browser_saved_[i];
      if (old.empty()) {
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kUrlCommand[i], nullptr);
      } else {
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, kUrlCommand[i], nullptr, REG_SZ, old.c_str(),
                        static_cast<DWORD>(old.size() + 1));
      }
    }
    browser_registered_ = false;
  }

  // A client installation whose fake client records into client.txt.
  void client_folder_settings() {
    make_dirs(client_folder_);
    ASSERT_TRUE(write_file(client_folder_ + "\\fake_client.cfg", "record=" + client_record_ + "\nlifetime_ms=4000\n"));
  }
  void install_client(bool signed_program) {
    client_folder_settings();
    std::string source = signed_program ? signed_client_ : binary("fake_client.exe");
    ASSERT_TRUE(CopyFileA(source.c_str(), (client_folder_ + "\\Quon.exe").c_str(), FALSE));
    for (const char* lib : {"qChatApp.dll", "qVideoApp.dll", "Qbaselib.dll"}) {
      ASSERT_TRUE(write_file(client_folder_ + "\\" + lib, "lib"));
    }
  }

  // Settings of the downloaded fake installer (read beside the downloaded program).
  void installer_steps(const std::string& steps) {
    ASSERT_TRUE(write_file(download_dir_ + "\\fake_installer.cfg",
                           "record=" + installer_record_ + "\nclient_source=" + signed_client_ + "\n" + steps));
  }
  std::string full_install_steps() const { return "install=" + client_folder_ + "\nreport_installed\n"; }

  void start_service(ServiceOptions options, DWORD secure = 0xA80) {
    options.files_dir = files_;
    ASSERT_TRUE(service_.Start(options));
    set_secure_protocols(secure);
  }
  void start(ServiceOptions options, const char* meeting = "4711", DWORD secure = 0xA80) {
    start_service(options, secure);
    ASSERT_TRUE(opener_.Prepare(dir_, meeting));
    ASSERT_TRUE(opener_.Start());
  }
  void ExpectPromptExit(const char* what, const std::string& arm, const char* stalled,
                        const std::function<bool()>& ready, const std::function<void()>& end);

  // Waits for the error page whose title is `title`; returns the visible texts.
  std::vector<std::string> wait_for_page(const std::string& title) {
    std::vector<std::string> texts;
    wait_until(
        [&] {
          texts = visible_texts(progress_window());
          return std::find(texts.begin(), texts.end(), title) != texts.end() || !opener_.Running();
        },
        60000);
    // A read can straddle the switch between panels: read once more after it.
    Sleep(400);
    return visible_texts(progress_window());
  }

  // Close box, leave window, Yes: the run ends with 0.
  // Sends the quit request (WM_COPYDATA 26) to the opener's work window; returns its answer.
  DWORD_PTR send_quit_request(const char* text) {
    HWND work = work_window();
    EXPECT_NE(work, nullptr);
    COPYDATASTRUCT data{26, static_cast<DWORD>(strlen(text) + 1), const_cast<char*>(text)};
    DWORD_PTR result = 1;
    SendMessageTimeoutA(work, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result);
    return result;
  }

  // Seconds from `start` until the fake client recorded its command line, or 0.
  double until_client_started(const std::function<bool()>& start) {
    remove_tree(client_record_);
    const ULONGLONG started = GetTickCount64();
    if (!start()) return 0;
    if (!wait_until([&] { return contains(read_file(client_record_), "cmdline"); }, 120000)) return 0;
    return (GetTickCount64() - started) / 1000.0;
  }

  // Start to the client's launch with the client installed, against a bare process that
  // starts the same client with CreateProcess, and against one that first makes the launch
  // exchange the opener must make (the same POST through WinINet); medians of `runs` after
  // one warm-up each, the three taking turns.
  void bench_installed_client_launch(int runs) {
    // The last join started the client it installed: its program can be replaced once the
    // client has ended.
    close_fake_clients();
    const std::string program = client_folder_ + "\\Quon.exe";
    ASSERT_TRUE(wait_until([&] { return !file_exists(program) || DeleteFileA(program.c_str()); }, 10000));
    install_client(true);
    const std::string client = "\"" + client_folder_ + "\\Quon.exe\" " + client_argument();
    std::vector<BenchRun> openers;
    std::vector<double> floors, exchange_floors;
    for (int i = 0; i <= runs; ++i) {
      BenchRun run = installed_client_run();
      const double floor =
          until_client_started([&] { return timed_run("\"" + binary("launch_floor.exe") + "\" " + client) > 0; });
      close_fake_clients();
      const double exchange_floor = until_client_started(
          [&] { return timed_run("\"" + binary("launch_exchange_floor.exe") + "\" 127.0.0.1 " + client) > 0; });
      close_fake_clients();
      if (i == 0) continue;
      openers.push_back(run);
      floors.push_back(floor);
      exchange_floors.push_back(exchange_floor);
    }
    const BenchRun& median = median_run(openers);
    const double floor = median_of(floors), exchange_floor = median_of(exchange_floors);
    printf("join bench: installed client, steps of the median run (each from the one before):\n%s",
           median.steps.c_str());
    printf(
        "join bench: installed client, start to the client's launch %.3f s, bare process start "
        "plus CreateProcess of the client %.3f s, ratio %.2f (goal <= 1.2)\n",
        median.seconds, floor, floor > 0 ? median.seconds / floor : 0.0);
    printf(
        "join bench: installed client, with the launch exchange (bare process, the same POST "
        "through WinINet, CreateProcess) %.3f s, ratio %.2f\n",
        exchange_floor, exchange_floor > 0 ? median.seconds / exchange_floor : 0.0);
  }

  // One opener run with the client installed, until the client recorded its start.
  BenchRun installed_client_run() {
    close_fake_clients();
    Opener opener;
    BenchRun run;
    EXPECT_TRUE(opener.Prepare(make_test_dir("e2e-bench-client"), "4711"));
    SYSTEMTIME started;
    GetLocalTime(&started);
    run.seconds = until_client_started([&] { return opener.Start(); });
    SYSTEMTIME recorded;
    GetLocalTime(&recorded);
    const std::string log = opener.Log();  // the self-removal copy deletes it with the opener
    EXPECT_EQ(opener.Wait(60000), 0);
    close_fake_clients();
    run.steps = step_lines(log, started,
                           {{"program start", {"] Main Start"}},
                            {"set-up", {"[process_requst] start", "/conf/launch"}},
                            {"launch exchange", {"[process_requst] End for", "/conf/launch"}},
                            {"answer handling", {"[launch_found_client] client path"}},
                            {"signature check", {"client_launch_app: "}},
                            {"client start", {"[client_launch_app] Quon app process created"}}});
    char text[96];
    const long created = log_stamp(log, {"[client_launch_app] Quon app process created"});
    if (created >= 0) {
      snprintf(text, sizeof(text), "  %-16s %6ld ms\n", "client's record", day_ms(recorded) - created);
      run.steps += text;
    }
    return run;
  }

  // A crash dump lands beside the opener.
  bool crash_dump_written() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir_ + "\\*.dmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
  }

  void leave(bool shoot = false) {
    PostMessageA(progress_window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_until([] { return leave_window() && IsWindowVisible(leave_window()); }, 10000));
    if (shoot) screenshot("leave_window");
    EXPECT_TRUE(click(leave_window(), kYes));
    EXPECT_EQ(opener_.Wait(20000), 0);
  }

  std::string dir_, local_root_, download_dir_, client_folder_, files_;
  std::string client_record_, installer_record_, signed_client_;
  Service service_;
  Opener opener_;
  static constexpr const char* kUrlCommand[2] = {"Software\\Classes\\http\\shell\\open\\command",
                                                 "Software\\Classes\\https\\shell\\open\\command"};
  bool browser_registered_ = false;
  int launch_posts_before_ = 0;
  std::string browser_saved_[2];
};

TEST_F(Join, InstalledClientIsLaunchedWithSignedPayload) {
  install_client(true);
  start(ServiceOptions());
  ASSERT_EQ(opener_.Wait(60000), 0);
  ASSERT_TRUE(wait_until([&] { return contains(read_file(client_record_), "ready"); }, 10000));
  std::string record = read_file(client_record_);
  EXPECT_TRUE(contains(record, client_argument())) << record;
  EXPECT_EQ(service_.Count("POST /conf/launch"), 1);
  EXPECT_TRUE(contains(service_.RequestLog(), "m=4711")) << service_.RequestLog();
  EXPECT_EQ(service_.Count("GET /files/"), 0);
  // The self-removal copy deletes the opener file.
  EXPECT_TRUE(wait_until([&] { return !file_exists(opener_.path()); }, 30000));
}

TEST_F(Join, NoClientDownloadsInstallsAndLaunches) {
  runtime_installed();
  client_folder_settings();
  installer_steps("progress=0\nsleep=300\nprogress=50\nsleep=300\nprogress=500\nsleep=300\n" + full_install_steps());
  ServiceOptions options;
  options.fail = {"slow-download"};
  options.slow_rate = 400000;
  start(options);
  std::vector<int> seen;
  HWND work = nullptr;
  bool shot = false;
  while (opener_.Running()) {
    if (work == nullptr) work = work_window();
    int p = shown_percent(progress_window());
    if (p >= 0 && (seen.empty() || seen.back() != p)) seen.push_back(p);
    if (!shot && p > 30) {
      screenshot("progress_panel");
      shot = true;
    }
    Sleep(15);
  }
  EXPECT_EQ(opener_.Wait(1000), 0);
  std::string installer = read_file(installer_record_);
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(contains(installer,
                       "QInstaller --conf.mode=silent --ipc_wnd=" + std::to_string(reinterpret_cast<intptr_t>(work))))
      << installer;
  EXPECT_FALSE(contains(installer, "--install_vs2008")) << installer;
  EXPECT_EQ(service_.Count("GET /files/Installer.exe"), 1);
  EXPECT_EQ(service_.Count("GET /files/Quon.msi"), 1);
  EXPECT_EQ(service_.Count("GET /files/vcredist_x86.exe"), 0);
  EXPECT_TRUE(wait_until([&] { return contains(read_file(client_record_), client_argument()); }, 10000));
  // The bar never goes back; the download fills 10..90, the installation 90..100.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 100);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 10 && p < 90; }));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 90 && p <= 100; }));
}

TEST_F(Join, MissingRuntimeAddsItsDownloadAndSwitch) {
  client_folder_settings();
  installer_steps(full_install_steps());
  start(ServiceOptions());
  EXPECT_EQ(opener_.Wait(60000), 0);
  EXPECT_EQ(service_.Count("GET /files/vcredist_x86.exe"), 1);
  std::string installer = read_file(installer_record_);
  EXPECT_TRUE(contains(installer, " --install_vs2008=true")) << installer;
  EXPECT_TRUE(file_exists(download_dir_ + "\\vcredist_x86.exe"));
}

// ---- error pages -----------------------------------------------------------------------

struct PageCase {
  const char* name;
  std::vector<std::string> fail;
  DWORD secure_protocols;
  int client;             // 0 none, 1 installed with a broken signature
  const char* installer;  // installer steps; "unstartable" for a signed file that cannot start
  std::string wc;
  std::vector<std::string> texts;
};

const std::string kNetTitle = "Network Connection failed";
const std::string kNetText = "Please check your network and try again. (Error Code: ";
const std::string kUnknownTitle = "An unknown error has occurred";
const std::string kUnknownText = "Please contact Quon Support for help. (Error Code: ";
const std::vector<std::string> kTlsTexts = {"Installing Quon requires TLS 1.1&&1.2",
                                            "Open Internet Options > Advanced to enable. Then click Retry to continue.",
                                            "Retry", "Open Internet Options"};

std::vector<PageCase> page_cases() {
  return {
      {"network_404", {"launch-404"}, 0xA80, 0, "", "", {kNetTitle, kNetText + "1010)", "Retry", "Get support"}},
      {"tls_off", {"launch-404"}, 0xA0, 0, "", "", kTlsTexts},
      {"tls_off_download", {"package-404"}, 0xA0, 0, "", "", kTlsTexts},
      {"bad_signature", {"bad-signature"}, 0xA80, 0, "", "", {kNetTitle, kNetText + "1106)", "Retry", "Get support"}},
      {"unknown_domain", {"unknown-domain"}, 0xA80, 0, "", "", {kNetTitle, kNetText + "1106)", "Retry", "Get support"}},
      {"missing_vcred", {"no-vcred"}, 0xA80, 0, "", "", {kNetTitle, kNetText + "1106)", "Retry", "Get support"}},
      {"installer_disk_full",
       {},
       0xA80,
       0,
       "error=10016\n",
       "",
       {"Your disk is full", "Free up storage and try again (Error Code: 10016)", "Retry", "Get support"}},
      {"installer_start_failed",
       {},
       0xA80,
       0,
       "unstartable",
       "",
       {kUnknownTitle, kUnknownText + "5003)", "Retry", "Get support"}},
      {"client_launch_failed",
       {},
       0xA80,
       1,
       "",
       "https://127.0.0.1/wc/join/4711",
       {kUnknownTitle, kUnknownText + "5005)", "Retry", "Join from browser", "Get support"}},
  };
}

class ErrorPage : public Join, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ErrorPage, ShowsTitleMessageCodeAndButtons) {
  const PageCase& c = GetParam();
  if (c.client == 1) install_client(false);
  if (std::string(c.installer) == "unstartable") {
    ASSERT_TRUE(make_unstartable(files_ + "\\Installer.exe"));
    ASSERT_TRUE(opener_test::sign_test_file(files_ + "\\Installer.exe", files_ + "\\signed.exe",
                                            opener_test::TestSigner::kMaker));
    ASSERT_TRUE(MoveFileExA((files_ + "\\signed.exe").c_str(), (files_ + "\\Installer.exe").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  } else {
    installer_steps(c.installer);
  }
  ServiceOptions options;
  options.fail = c.fail;
  options.wc = c.wc;
  start(options, "4711", c.secure_protocols);
  std::vector<std::string> texts = wait_for_page(c.texts[0]);
  std::vector<std::string> want = c.texts;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(texts, want);
  screenshot(std::string("error_") + c.name);
  leave(std::string(c.name) == "network_404");
}

INSTANTIATE_TEST_SUITE_P(Pages, ErrorPage, ::testing::ValuesIn(page_cases()),
                         [](const ::testing::TestParamInfo<PageCase>& p) { return std::string(p.param.name); });

// ---- the buttons that open something else -----------------------------------------------

TEST_F(Join, GetSupportOpensTheSupportPageAndEndsTheRun) {
  std::string opened = register_browser();
  ServiceOptions options;
  options.fail = {"launch-404"};
  start(options);
  wait_for_page(kNetTitle);
  ASSERT_TRUE(wait_for_desktop_shell(60000));
  ASSERT_TRUE(click(progress_window(), kGetSupport));
  EXPECT_EQ(opener_.Wait(20000), 0);
  EXPECT_TRUE(wait_until([&] { return contains(read_file(opened), kOpenerSupportUrl); }, 20000))
      << read_file(opened) << opener_.Log();
}

TEST_F(Join, JoinFromBrowserOpensTheWebClientLinkAndEndsTheRun) {
  std::string opened = register_browser();
  install_client(false);  // a client whose signature fails: page 5005
  ServiceOptions options;
  options.wc = "https://127.0.0.1/wc/join/4711";
  start(options);
  wait_for_page(kUnknownTitle);
  ASSERT_TRUE(wait_for_desktop_shell(60000));
  ASSERT_TRUE(click(progress_window(), kJoinFromBrowser));
  EXPECT_EQ(opener_.Wait(20000), 0);
  EXPECT_TRUE(wait_until([&] { return contains(read_file(opened), options.wc); }, 20000))
      << read_file(opened) << opener_.Log();
}

// TLS 1.1 and 1.2 off: the failed exchange shows the TLS advice; "Open Internet Options"
// opens the prefix's Internet Options and leaves the page up; after TLS is turned on, Retry
// goes on with the join.
TEST_F(Join, TlsAdviceOpensInternetOptionsAndRetryGoesOn) {
  runtime_installed();
  client_folder_settings();
  installer_steps(full_install_steps());
  ServiceOptions options;
  options.fail = {"launch-404:1"};
  start(options, "4711", 0xA0);
  wait_for_page("Installing Quon requires TLS 1.1&&1.2");
  std::vector<HWND> before = top_level_windows();
  ASSERT_TRUE(click(progress_window(), kInternetOptions));
  HWND options_window = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        for (HWND w : top_level_windows()) {
          if (std::find(before.begin(), before.end(), w) == before.end() && contains(window_text(w), "Internet")) {
            options_window = w;
            return true;
          }
        }
        return false;
      },
      30000))
      << opener_.Log();
  screenshot("internet_options");
  PostMessageA(options_window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(opener_.Running());
  set_secure_protocols(0xA80);
  ASSERT_TRUE(click(progress_window(), kRetry));
  EXPECT_EQ(opener_.Wait(60000), 0);
  EXPECT_EQ(service_.Count("POST /conf/launch"), 2);
  EXPECT_TRUE(wait_until([&] { return contains(read_file(client_record_), client_argument()); }, 10000));
}

// ---- retry, leave, second opener, quit request ------------------------------------------

TEST_F(Join, RetryFetchesOnlyTheFailedPackageAgain) {
  runtime_installed();
  client_folder_settings();
  installer_steps(full_install_steps());
  ServiceOptions options;
  options.fail = {"package-404:1"};
  start(options);
  wait_for_page(kNetTitle);
  ASSERT_TRUE(click(progress_window(), kRetry));
  EXPECT_EQ(opener_.Wait(60000), 0);
  EXPECT_EQ(service_.Count("GET /files/Installer.exe"), 1);
  EXPECT_EQ(service_.Count("GET /files/Quon.msi"), 2);
  EXPECT_TRUE(contains(read_file(installer_record_), "--ipc_wnd="));
}

TEST_F(Join, RetryAsksTheServiceAgainAfterAFailedExchange) {
  runtime_installed();
  client_folder_settings();
  installer_steps(full_install_steps());
  ServiceOptions options;
  options.fail = {"launch-404:1"};
  start(options);
  wait_for_page(kNetTitle);
  EXPECT_EQ(service_.Count("GET /files/"), 0);
  ASSERT_TRUE(click(progress_window(), kRetry));
  EXPECT_EQ(opener_.Wait(60000), 0);
  EXPECT_EQ(service_.Count("POST /conf/launch"), 2);
  EXPECT_TRUE(wait_until([&] { return contains(read_file(client_record_), client_argument()); }, 10000));
}

// A client whose start failed (page 5005) is started again by Retry, with the same answer.
TEST_F(Join, RetryAfterAClientThatDidNotStartStartsItAgain) {
  install_client(false);  // its signature fails: page 5005
  start(ServiceOptions());
  wait_for_page(kUnknownTitle);
  ASSERT_FALSE(file_exists(client_record_));
  // The client is mended: a signed program in its place.
  ASSERT_TRUE(CopyFileA(signed_client_.c_str(), (client_folder_ + "\\Quon.exe").c_str(), FALSE));
  ASSERT_TRUE(click(progress_window(), kRetry));
  EXPECT_EQ(opener_.Wait(60000), 0);
  EXPECT_TRUE(wait_until([&] { return contains(read_file(client_record_), client_argument()); }, 20000))
      << opener_.Log();
  EXPECT_EQ(service_.Count("POST /conf/launch"), 1);  // the answer was kept
}

TEST_F(Join, LeaveConfirmedDuringDownloadEndsWithZero) {
  runtime_installed();
  installer_steps(full_install_steps());
  ServiceOptions options;
  options.fail = {"slow-download"};
  options.slow_rate = 20000;
  start(options);
  ASSERT_TRUE(wait_until([] { return shown_percent(progress_window()) > 10; }, 60000));
  leave();
  EXPECT_FALSE(file_exists(installer_record_));
  std::string log = opener_.Log();
  EXPECT_TRUE(contains(log, "[downloader_cancel] State:1")) << log;
  EXPECT_FALSE(contains(log, "[handle_download_job_done] Index: 2")) << log;
  EXPECT_FALSE(crash_dump_written());
}

// ---- ending the run while the request runners wait on a stalled server --------------------

// Runs of each way of ending (OPENER_EXIT_RUNS, 3 by default; opener/tests/exit-stress.sh makes 20).
int exit_runs() {
  char text[16] = {};
  const int runs = GetEnvironmentVariableA("OPENER_EXIT_RUNS", text, sizeof(text)) > 0 ? atoi(text) : 0;
  return runs > 0 ? runs : 3;
}

// True when the log holds a line with every one of `parts`.
bool log_line_with(const std::string& log, std::initializer_list<const char*> parts) {
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    bool all = true;
    for (const char* part : parts) all = all && contains(line, part);
    if (all) return true;
    at = end + 1;
  }
  return false;
}

// One run after another: the double is reset and armed (`arm`, a control body), the opener is
// started and brought to where it must end (`ready`), then ended (`end`). Each run must end with
// exit code 0 and without a crash dump; the request stalled at the address holding `stalled`
// must have returned (its end is logged: the runner left its wait and finished by itself, where
// a runner killed at the end of its stop wait logs nothing more), and no runner was terminated.
// Prints the time from `end` to the process's end, seen from outside.
void Join::ExpectPromptExit(const char* what, const std::string& arm, const char* stalled,
                            const std::function<bool()>& ready, const std::function<void()>& end) {
  std::vector<unsigned long> times;
  for (int run = 0; run < exit_runs(); ++run) {
    SCOPED_TRACE(std::string(what) + ", run " + std::to_string(run + 1));
    ASSERT_TRUE(service_.Control("reset&" + arm));
    DeleteFileA((dir_ + "\\qopener_8a4800ea0a3f43f4bafd7706c1a4e7ee.log").c_str());
    launch_posts_before_ = service_.Count("POST /conf/launch");  // the request log is kept across resets
    ASSERT_TRUE(opener_.Prepare(dir_, "4711"));
    ASSERT_TRUE(opener_.Start());
    ASSERT_TRUE(wait_until(ready, 60000)) << opener_.Log();
    Sleep(300);  // well inside the stall
    const ULONGLONG start = GetTickCount64();
    end();
    const int code = opener_.Wait(30000);
    times.push_back(static_cast<unsigned long>(GetTickCount64() - start));
    const std::string log = opener_.Log();
    EXPECT_EQ(0, code) << log;
    EXPECT_TRUE(log_line_with(log, {"] [process_requst] End for url:", stalled})) << log;
    EXPECT_FALSE(contains(log, "[worker_stop] Worker did not end")) << log;
    EXPECT_TRUE(contains(log, "] Main End\n")) << log;
    EXPECT_FALSE(crash_dump_written());
    opener_.Kill();
  }
  std::string line = std::string("exit: ") + what + ", ms from the request to the end:";
  for (unsigned long t : times) line += " " + std::to_string(t);
  printf("%s\n", line.c_str());
}

TEST_F(Join, ExitByQuitRequestWhileTheExchangeStalls) {
  start_service(ServiceOptions());
  ExpectPromptExit(
      "quit request, exchange stalled", "fail=stall-launch", "/conf/launch",
      [&] { return service_.Count("POST /conf/launch") > launch_posts_before_ && work_window() != nullptr; },
      [&] { EXPECT_EQ(send_quit_request("U"), 0u); });
}

TEST_F(Join, ExitByQuitRequestWhileADownloadStalls) {
  runtime_installed();
  start_service(ServiceOptions());
  ExpectPromptExit(
      "quit request, download stalled mid-body", "fail=stall-download", "/files/Installer.exe",
      [] { return work_window() != nullptr && shown_percent(progress_window()) > 10; },
      [&] { EXPECT_EQ(send_quit_request("U"), 0u); });
}

TEST_F(Join, LeaveConfirmedWhileADownloadStalls) {
  runtime_installed();
  start_service(ServiceOptions());
  ExpectPromptExit(
      "Yes in the leave window, download stalled mid-body", "fail=stall-download", "/files/Installer.exe",
      [] { return shown_percent(progress_window()) > 10; },
      [] {
        PostMessageA(progress_window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(wait_until([] { return leave_window() && IsWindowVisible(leave_window()); }, 10000));
        EXPECT_TRUE(click(leave_window(), kYes));
      });
}

TEST_F(Join, SecondOpenerBringsTheFirstForwardAndEndsWithOne) {
  ServiceOptions options;
  options.fail = {"launch-404"};
  start(options);
  wait_for_page(kNetTitle);
  HWND first = progress_window();
  ShowWindow(first, SW_MINIMIZE);
  ASSERT_TRUE(wait_until([&] { return IsIconic(first) != 0; }, 5000));
  Opener second;
  ASSERT_TRUE(second.Prepare(make_test_dir("e2e-second"), "4712"));
  ASSERT_TRUE(second.Start());
  EXPECT_EQ(second.Wait(60000), 1);
  EXPECT_TRUE(wait_until([&] { return !IsIconic(first); }, 5000));
  EXPECT_EQ(service_.Count("POST /conf/launch"), 1);
  leave();
}

TEST_F(Join, QuitRequestWithUEndsTheRun) {
  ServiceOptions options;
  options.fail = {"launch-404"};
  start(options);
  wait_for_page(kNetTitle);
  ASSERT_NE(work_window(), nullptr);
  EXPECT_EQ(send_quit_request("X-not-a-quit"), 0u);
  EXPECT_EQ(opener_.Wait(1500), -1);  // still running
  EXPECT_EQ(send_quit_request("U"), 0u);
  EXPECT_EQ(opener_.Wait(10000), 0);
}

// ---- benchmark (run by opener/bench/join_bench.sh, not by the test run) ------------------

// Milliseconds of the day of a local time.
long day_ms(const SYSTEMTIME& t) { return ((t.wHour * 60L + t.wMinute) * 60L + t.wSecond) * 1000L + t.wMilliseconds; }

// Milliseconds of the day in the time stamp of the first log line holding every one of
// `parts` ("[pid:tid:Y-M-D h:m:s.ms] ..."), or -1.
long log_stamp(const std::string& log, std::initializer_list<const char*> parts) {
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    if (!std::all_of(parts.begin(), parts.end(), [&](const char* p) { return contains(line, p); })) {
      continue;
    }
    size_t time_at = line.find(' ');
    int h = 0, m = 0, sec = 0, ms = 0;
    if (time_at == std::string::npos || sscanf(line.c_str() + time_at + 1, "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4) {
      return -1;
    }
    return ((h * 60L + m) * 60L + sec) * 1000L + ms;
  }
  return -1;
}

// The opener's time from its start to the installer's launch, with the steps between as the
// opener's log times them.
BenchRun bench_once(Opener& opener, const std::string& installer_record) {
  BenchRun run;
  SYSTEMTIME started;
  GetLocalTime(&started);
  if (!opener.Start()) return run;
  if (!wait_until([&] { return contains(read_file(installer_record), "QInstaller"); }, 300000)) {
    return run;
  }
  // The log goes with the opener's copy when the run ends: read it now. The run ends where
  // the opener has created the installer's process (its log times that to the millisecond).
  std::string log = opener.Log();
  long launched = log_stamp(log, {"[launch_silent_install] Installer process created"});
  if (launched < 0) return run;
  run.seconds = (launched - day_ms(started)) / 1000.0;
  run.steps = step_lines(log, started,
                         {{"program start", {"] Main Start"}},
                          {"set-up", {"[process_requst] start", "/conf/launch"}},
                          {"launch exchange", {"[process_requst] End for", "/conf/launch"}},
                          {"answer handling", {"[process_requst] start", "/files/Installer.exe"}},
                          {"Installer.exe", {"[process_requst] End for", "/files/Installer.exe"}},
                          {"between jobs", {"[process_requst] start", "/files/Quon.msi"}},
                          {"Quon.msi", {"[process_requst] End for", "/files/Quon.msi"}},
                          {"installer start", {"[launch_silent_install] Installer process created"}}});
  return run;
}

// One line per step: its name and the milliseconds since the step before (the first since
// `started`), from the time stamps of the log lines that end them.
std::string step_lines(const std::string& log, const SYSTEMTIME& started, std::initializer_list<BenchStep> steps) {
  std::string lines;
  long before = day_ms(started);
  char text[96];
  for (const BenchStep& step : steps) {
    long at = log_stamp(log, step.parts);
    if (at < 0) {
      snprintf(text, sizeof(text), "  %-16s  (not in the log)\n", step.name);
    } else {
      snprintf(text, sizeof(text), "  %-16s %6ld ms\n", step.name, at - before);
      before = at;
    }
    lines += text;
  }
  return lines;
}

// The run with the median time (the upper one of an even count).
const BenchRun& median_run(std::vector<BenchRun>& runs) {
  std::sort(runs.begin(), runs.end(), [](const BenchRun& a, const BenchRun& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

// Sum of the bare curl fetches of the launch answer and both files, in seconds.
double curl_once(const std::string& out) {
  std::string cmd =
      "{ curl -sk -o /dev/null -w '%{time_total}\\n' -d m=4711 https://127.0.0.1/conf/launch &&"
      " for f in Installer.exe Quon.msi; do curl -sk -o /dev/null -w '%{time_total}\\n' "
      "https://127.0.0.1/files/$f; done; } > " +
      shell_quote(windows_to_host_path(out));
  if (run_host_command(cmd, 120000) != 0) return 0;
  double total = 0;
  std::string times = read_file(out);
  for (size_t at = 0; at < times.size();) {
    total += atof(times.c_str() + at);
    size_t end = times.find('\n', at);
    at = end == std::string::npos ? times.size() : end + 1;
  }
  return total;
}

// Wall time of a Windows program from its start to its end, in seconds; 0 when it failed.
double timed_run(const std::string& command_line) {
  std::string line = command_line;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  const ULONGLONG started = GetTickCount64();
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 0;
  }
  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, 300000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code == 0 ? (GetTickCount64() - started) / 1000.0 : 0;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

TEST_F(Join, DISABLED_BenchStartToInstallerLaunch) {
  // Five runs: the machine is shared, and one slow run must not set the figure.
  constexpr int kRuns = 5;
  runtime_installed();
  ASSERT_TRUE(write_file(files_ + "\\Quon.msi", std::string(48 * 1024 * 1024, 'q')));
  ServiceOptions options;
  options.files_dir = files_;
  ASSERT_TRUE(service_.Start(options));
  // A fresh install each time; the first run warms the prefix (fonts, WinINet, the double's
  // signing) and is not counted.
  std::vector<BenchRun> runs;
  std::vector<double> curls;
  std::vector<double> floors;  // the minimal WinINet program, same requests, same prefix
  for (int i = 0; i <= kRuns; ++i) {
    close_fake_clients();
    remove_tree(installer_record_);
    remove_tree(local_root_);
    client_folder_settings();
    installer_steps(full_install_steps());
    Opener opener;
    ASSERT_TRUE(opener.Prepare(make_test_dir("e2e-bench-run"), "4711"));
    BenchRun run = bench_once(opener, installer_record_);
    ASSERT_GT(run.seconds, 0) << opener.Log();
    EXPECT_EQ(opener.Wait(60000), 0);
    if (i == 0) continue;
    runs.push_back(run);
    curls.push_back(curl_once(dir_ + "\\curl.txt"));
    const std::string floor_dir = make_test_dir("e2e-bench-floor");
    floors.push_back(timed_run("\"" + binary("wininet_floor.exe") + "\" 127.0.0.1 \"" + floor_dir + "\""));
  }
  const BenchRun& median = median_run(runs);
  const double curl = median_of(curls);
  printf("join bench: 48 MiB package, median of %d runs\n", kRuns);
  printf("join bench: steps of the median run (each from the one before):\n%s", median.steps.c_str());
  printf(
      "join bench: start to installer launch %.3f s, bare curl fetches (launch answer and "
      "both files) %.3f s, ratio %.2f (goal <= 1.3)\n",
      median.seconds, curl, curl > 0 ? median.seconds / curl : 0.0);
  const double floor = median_of(floors);
  printf(
      "join bench: minimal WinINet program (process start, the same three requests, 16 KiB "
      "reads, files flushed) %.3f s, ratio %.2f (goal <= 1.15)\n",
      floor, floor > 0 ? median.seconds / floor : 0.0);
  bench_installed_client_launch(kRuns);
}

}  // namespace
