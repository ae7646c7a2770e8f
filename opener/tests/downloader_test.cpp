// The download manager against the meeting-service double's file server on
// loopback: weights and overall percent, signature checks on arrival, retry of
// the failed job only, cancel, late results and the log lines.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "steps/installer.h"
#include "meeting_service_double.h"
#include "opener_settings.h"
#include "platform/byte_buffer.h"
#include "platform/downloader.h"
#include "platform/system_probes.h"
#include "platform/http_request.h"
#include "platform/log.h"
#include "support/test_proxy.h"
#include "support/test_support.h"

namespace {

using opener_test::buffer_text;
using opener_test::MeetingServiceDouble;
using opener_test::MeetingServiceOptions;
using opener_test::new_buffer;
using opener_test::TestSigner;

std::string g_log_dir;
MeetingServiceDouble* g_service = nullptr;  // one double for the whole program
std::string g_good_files;                   // installer signed by the maker
std::string g_wrong_files;                  // installer signed by someone else
std::string g_wrong_runtime;                // runtime installer signed by the maker, not by its own maker
// Measured after signing, because the signature makes the file larger than the program it was made
// from.
size_t g_installer_size = 0;
constexpr size_t kPackageSize = 300000;
constexpr char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{1F1C2DFC-2D24-3E06-BCB8-725134ADF989}";

std::string log_text() { return opener_test::test_log_text(g_log_dir); }

// Collects what the manager's callbacks report. code starts at 0xFFFFFFFF so that a run that never
// reported cannot pass for success, which is 0.
struct Recorder {
  std::vector<int> progress;
  std::vector<int> observed;
  int done_calls = 0;
  uint32_t code = 0xFFFFFFFF;
} g_rec;

void on_progress(void* user, int percent) { static_cast<Recorder*>(user)->progress.push_back(percent); }
// Counts the reports instead of setting a flag, so a test can tell the report of a retry from that
// of the first run.
int on_done(void* user, uint32_t code) {
  auto* rec = static_cast<Recorder*>(user);
  ++rec->done_calls;
  rec->code = code;
  return 1;
}
// The observer callback gets no user pointer, unlike the other two, so it has to write to g_rec
// directly.
void on_observe(int code) { g_rec.observed.push_back(code); }

// Fills dir with the three files the double serves. Both executables are signed copies of this
// test program, so they are real PE files; the package is plain data without a signature. The &&
// chain stops at the first failure.
bool make_files(const std::string& dir, TestSigner installer_signer,
                TestSigner runtime_signer = TestSigner::kMicrosoft) {
  std::string self = opener_test::self_path();
  std::string package(kPackageSize, '\0');
  // A repeatable pattern with a period of 251 bytes: i = 0, 1, 2 give 0, 138, 25. The largest
  // product, 299999 * 7919, is about 2.4 billion and still fits a 32-bit size_t.
  for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7919 % 251);
  return opener_test::sign_test_file(self, dir + "\\Installer.exe", installer_signer) &&
         opener_test::sign_test_file(self, dir + "\\vcredist_x86.exe", runtime_signer) &&
         opener_test::write_file(dir + "\\Quon.msi", package);
}

// Makes the VC90 runtime look installed (uninstall entry in the 32-bit view)
// for the life of the object.
class RuntimeEntry {
 public:
  RuntimeEntry() {
    HKEY key = nullptr;
    created_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                               nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
  }
  ~RuntimeEntry() {
    if (created_) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY, 0);
  }

 private:
  bool created_ = false;
};

class Downloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_log_dir = opener_test::open_test_log_and_main_sink("downloader-log");
    g_good_files = opener_test::make_test_dir("downloader-good");
    g_wrong_files = opener_test::make_test_dir("downloader-wrong");
    ASSERT_TRUE(make_files(g_good_files, TestSigner::kMaker));
    ASSERT_TRUE(make_files(g_wrong_files, TestSigner::kOther));
    g_wrong_runtime = opener_test::make_test_dir("downloader-wrong-runtime");
    ASSERT_TRUE(make_files(g_wrong_runtime, TestSigner::kMaker, TestSigner::kMaker));
    g_installer_size = opener_test::read_file(g_good_files + "\\Installer.exe").size();
    g_service = new MeetingServiceDouble();
    // Started with default options; the folder to serve is set later by each test through
    // StartService.
    ASSERT_TRUE(g_service->Start(MeetingServiceOptions()));
  }

  static void TearDownTestSuite() {
    delete g_service;
    g_service = nullptr;
  }

  void SetUp() override {
    // g_rec is global, so the counts and percents of the previous test have to be cleared here.
    g_rec = Recorder();
    target_ = opener_test::make_test_dir("downloader-target");
  }

  void TearDown() override { downloader_uninit(); }

  // Reconfigures the running double; it does not start another one. The exact request counts in
  // the tests rely on counting afresh from here.
  bool StartService(const std::string& files, std::vector<std::string> fail = {}, int slow_rate = 0) {
    MeetingServiceOptions o;
    o.files_dir = files;
    o.fail = std::move(fail);
    o.slow_rate = slow_rate;
    return service_.Configure(o);
  }

  // With the installer step's files unless told otherwise.
  int Init(const DownloadFiles* names = &kInstallerDownloadFiles) {
    const std::string files = service_.BaseUrl() + "files/";
    // The target folder is passed with its trailing backslash, since the manager's files are
    // expected directly at target_\name.
    return downloader_init(names, new_buffer(files + "Installer.exe"), new_buffer(files + "Quon.msi"), &g_rec,
                           on_progress, on_done, on_observe, new_buffer(target_ + "\\"),
                           new_buffer(files + "vcredist_x86.exe"));
  }

  // Pumps the main queue, through which the callbacks arrive; merely sleeping would never see a
  // result. calls is the total since SetUp, so after a retry the caller passes 2, not 1.
  bool WaitDone(int calls = 1) {
    return opener_test::pump_main_queue_until([calls] { return g_rec.done_calls >= calls; });
  }

  std::string Target(const char* name) const { return target_ + "\\" + name; }

  // Runs all jobs and checks percent, result, files, requests and observer.
  void ExpectFullRun(bool runtime_expected) {
    // A failed ASSERT leaves this helper but not the calling test, whose remaining checks still
    // run.
    ASSERT_EQ(1, Init());
    ASSERT_EQ(1, downloader_run());
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(0u, g_rec.code);
    EXPECT_EQ(1, g_rec.done_calls);

    ByteBuffer* path = nullptr;
    // Starts at -1, neither of the valid answers 0 and 1, so an output that was never written
    // fails the check below.
    int vc_needed = -1;
    ASSERT_EQ(1, downloader_get_result(&path, &vc_needed));
    EXPECT_EQ(Target("Installer.exe"), buffer_text(path));
    EXPECT_EQ(runtime_expected ? 1 : 0, vc_needed);

    EXPECT_EQ(g_installer_size, opener_test::read_file(Target("Installer.exe")).size());
    EXPECT_EQ(kPackageSize, opener_test::read_file(Target("Quon.msi")).size());
    EXPECT_EQ(runtime_expected, opener_test::file_exists(Target("vcredist_x86.exe")));
    // Checks the requests as well as the file: an installed runtime must not even be asked for.
    EXPECT_EQ(runtime_expected ? 1 : 0, service_.CountRequests("GET /files/vcredist_x86.exe"));

    // Overall percent: never backwards, ends at 100, passes the job borders.
    ASSERT_FALSE(g_rec.progress.empty());
    // Equal neighbours are allowed, because several reports may round to the same overall percent.
    for (size_t i = 1; i < g_rec.progress.size(); ++i) {
      EXPECT_LE(g_rec.progress[i - 1], g_rec.progress[i]) << i;
    }
    EXPECT_EQ(100, g_rec.progress.back());
    // The borders are the overall percents at which one job ends and the next begins: 7 and 68
    // with three jobs, 8 with two. DownloaderWeights checks the same numbers.
    const std::vector<int> borders = runtime_expected ? std::vector<int>{7, 68} : std::vector<int>{8};
    for (int border : borders) {
      EXPECT_NE(g_rec.progress.end(), std::find(g_rec.progress.begin(), g_rec.progress.end(), border)) << border;
    }

    // Guards the front, back and [1] accesses below, which would be undefined on a shorter vector.
    ASSERT_GE(g_rec.observed.size(), 2u);
    EXPECT_EQ(kDownloaderObserveStarted, g_rec.observed.front());
    EXPECT_EQ(kDownloaderObserveFinished, g_rec.observed.back());
    EXPECT_EQ(kDownloaderObserveProgress, g_rec.observed[1]);
  }

  MeetingServiceDouble& service_ = *g_service;
  std::string target_;
};

TEST(DownloaderWeights, OverallPercentPerJob) {
  struct Case {
    int job, percent, vc, expected;
  } cases[] = {
      {1, 0, 0, 0},     {1, 50, 0, 4},    {1, 100, 0, 8}, {2, 0, 0, 8},    {2, 50, 0, 54},
      {2, 100, 0, 100}, {1, 100, 1, 7},   {2, 0, 1, 7},   {2, 100, 1, 68}, {3, 0, 1, 68},
      {3, 50, 1, 84},   {3, 100, 1, 100}, {0, 37, 0, 37}, {4, 37, 1, 37},  {2, 150, 0, 146},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, downloader_overall_percent(c.job, c.percent, c.vc))
        << c.job << " " << c.percent << " " << c.vc;
  }
}

TEST_F(Downloads, FullRunWithTheMachinesRuntimeState) {
  ASSERT_TRUE(StartService(g_good_files));
  ExpectFullRun(!is_vc90_runtime_installed());
  const std::string log = log_text();
  EXPECT_NE(std::string::npos, log.find("] [downloader_run] State:0\n"));
  EXPECT_NE(std::string::npos, log.find("] [handle_download_job_done] Index: 1 Curr index: 1 StatusCode: 200 Error: 0 "
                                        "Response is Empty. \n"));
  EXPECT_NE(std::string::npos, log.find("] [handle_download_job_done] Index: 2 Curr index: 2 StatusCode: 200 Error: 0 "
                                        "Response is Empty. \n"));
}

TEST_F(Downloads, FullRunWithRuntimeInstalledFetchesTwoFiles) {
  RuntimeEntry entry;
  // Proves that the probe sees the registry entry; otherwise the two-file expectation would have
  // no basis.
  ASSERT_TRUE(is_vc90_runtime_installed());
  ASSERT_TRUE(StartService(g_good_files));
  ExpectFullRun(false);
}

TEST_F(Downloads, WrongInstallerSignerStopsBeforeThePackage) {
  ASSERT_TRUE(StartService(g_wrong_files));
  ASSERT_EQ(1, Init());
  ASSERT_EQ(1, downloader_run());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(1105u, g_rec.code);
  EXPECT_EQ(kDownloaderObserveFailed, g_rec.observed.back());
  EXPECT_EQ(kDownloaderFailed, downloader_instance()->state);
  EXPECT_EQ(0, service_.CountRequests("GET /files/Quon.msi"));
  EXPECT_NE(std::string::npos, log_text().find("] check download file digital signatute fail\n"));
  EXPECT_FALSE(opener_test::file_exists(Target("Installer.exe")));  // the refused file is gone
  ByteBuffer* path = nullptr;
  int vc = 0;
  ASSERT_EQ(1, downloader_get_result(&path, &vc));
  EXPECT_EQ(nullptr, path);
}

TEST_F(Downloads, RuntimeMustBeSignedByItsOwnMaker) {
  if (is_vc90_runtime_installed()) GTEST_SKIP() << "this prefix has the VC90 runtime";
  ASSERT_TRUE(StartService(g_wrong_runtime));
  ASSERT_EQ(1, Init());
  ASSERT_EQ(1, downloader_run());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(1105u, g_rec.code);
  EXPECT_EQ(1, service_.CountRequests("GET /files/Quon.msi"));  // the package itself is not checked
  EXPECT_EQ(1, service_.CountRequests("GET /files/vcredist_x86.exe"));
  EXPECT_EQ(kJobRuntime, downloader_instance()->current_job);
  EXPECT_FALSE(opener_test::file_exists(Target("vcredist_x86.exe")));
}

// A run that cannot start says so to its caller; nothing is reported as started.
TEST_F(Downloads, MissingRuntimeAddressFailsTheStartWith1101) {
  if (is_vc90_runtime_installed()) GTEST_SKIP() << "this prefix has the VC90 runtime";
  ASSERT_TRUE(StartService(g_good_files));
  const std::string files = service_.BaseUrl() + "files/";
  ASSERT_EQ(
      1, downloader_init(&kInstallerDownloadFiles, new_buffer(files + "Installer.exe"), new_buffer(files + "Quon.msi"),
                         &g_rec, on_progress, on_done, on_observe, new_buffer(target_ + "\\"), nullptr));
  EXPECT_EQ(0, downloader_run());
  EXPECT_EQ(0, g_rec.done_calls);  // the failure is the return value, not a report
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_run] Fail to start, error: 1101\n"));
  EXPECT_EQ(kDownloaderFailed, downloader_instance()->state);
  EXPECT_EQ(std::vector<int>{kDownloaderObserveFailed}, g_rec.observed);
  // Nothing was posted, so there is no job to retry.
  EXPECT_EQ(0, downloader_retry());
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_retry] Failed to post job to worker for index:0\n"));
  opener_test::pump_main_queue_for(200);
  EXPECT_EQ(0, service_.CountRequests("GET /files/"));
}

// The names in the download folder and the signer each executable must carry are the caller's:
// here the runtime package signed by the maker passes, because the caller expects the maker.
TEST_F(Downloads, FileNamesAndSignersComeFromTheCaller) {
  if (is_vc90_runtime_installed()) GTEST_SKIP() << "this prefix has the VC90 runtime";
  // Indexed by job number; jobs count from 1, so entry 0 is a blank. The table is static because
  // the manager holding its address is torn down in TearDown, after the locals of this body are
  // gone.
  static constexpr DownloadFiles kOwnNames = {{
      {nullptr, false, nullptr},
      {"program.bin", true, nullptr},
      {"package.bin", false, nullptr},
      {"runtime.bin", true, kOpenerSignerName},
  }};
  // The same files end with 1105 in RuntimeMustBeSignedByItsOwnMaker; here the table alone makes
  // them pass.
  ASSERT_TRUE(StartService(g_wrong_runtime));
  ASSERT_EQ(1, Init(&kOwnNames));
  ASSERT_EQ(1, downloader_run());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(0u, g_rec.code);
  for (const char* name : {"program.bin", "package.bin", "runtime.bin"}) {
    EXPECT_TRUE(opener_test::file_exists(Target(name))) << name;
  }
  EXPECT_FALSE(opener_test::file_exists(Target("Installer.exe")));
  ByteBuffer* path = nullptr;
  int vc = 0;
  ASSERT_EQ(1, downloader_get_result(&path, &vc));
  EXPECT_EQ(Target("program.bin"), buffer_text(path));
}

TEST_F(Downloads, PackageNotFoundThenRetryFetchesOnlyThePackage) {
  // Leaves the package as the last job, so a successful retry finishes the whole run.
  RuntimeEntry entry;
  // The double fails the package request once, so the retry gets the file.
  ASSERT_TRUE(StartService(g_good_files, {"package-404:1"}));
  ASSERT_EQ(1, Init());
  ASSERT_EQ(1, downloader_run());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(1010u, g_rec.code);
  EXPECT_FALSE(opener_test::file_exists(Target("Quon.msi")));  // no partial file
  EXPECT_TRUE(opener_test::file_exists(Target("Installer.exe")));
  EXPECT_NE(std::string::npos,
            log_text().find("] [handle_download_job_done] Index: 2 Curr index: 2 StatusCode: 404 Error: 1010 "
                            "Response: \n"));

  ASSERT_EQ(1, downloader_retry());
  ASSERT_TRUE(WaitDone(2));
  EXPECT_EQ(0u, g_rec.code);
  // One installer request against two for the package shows that the retry resumed at the failed
  // job instead of starting over.
  EXPECT_EQ(1, service_.CountRequests("GET /files/Installer.exe"));
  EXPECT_EQ(2, service_.CountRequests("GET /files/Quon.msi"));
  EXPECT_EQ(kPackageSize, opener_test::read_file(Target("Quon.msi")).size());

  // Nothing left to retry once finished.
  EXPECT_EQ(0, downloader_retry());
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_retry] State:10\n"));
  EXPECT_EQ(2, g_rec.done_calls);
}

// Through a proxy, as on a corporate network: a file cut on its way fails with 1007 and leaves
// nothing behind, Retry fetches it again through the proxy, and the run completes. (A double of
// its own, started once the proxy is set: WinINet would reuse a connection it keeps to the
// shared double from the earlier tests, proxy or not.)
TEST_F(Downloads, CutFileThenRetryThroughAProxy) {
  RuntimeEntry entry;
  opener_test::TestProxy proxy;
  ASSERT_TRUE(proxy.Start());
  opener_test::ProxiedPrefix proxied(proxy);
  ASSERT_TRUE(proxied.ok());
  MeetingServiceDouble service;
  MeetingServiceOptions options;
  options.files_dir = g_good_files;
  options.fail = {"drop-download:1"};
  ASSERT_TRUE(service.Start(options));
  const std::string files = service.BaseUrl() + "files/";
  ASSERT_EQ(1, downloader_init(&kInstallerDownloadFiles, new_buffer(files + "Installer.exe"),
                               new_buffer(files + "Quon.msi"), &g_rec, on_progress, on_done, on_observe,
                               new_buffer(target_ + "\\"), new_buffer(files + "vcredist_x86.exe")));
  ASSERT_EQ(1, downloader_run());
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(1007u, g_rec.code);
  EXPECT_FALSE(opener_test::file_exists(Target("Installer.exe")));
  ASSERT_EQ(1, downloader_retry());
  ASSERT_TRUE(WaitDone(2));
  EXPECT_EQ(0u, g_rec.code);
  EXPECT_EQ(g_installer_size, opener_test::read_file(Target("Installer.exe")).size());
  EXPECT_EQ(kPackageSize, opener_test::read_file(Target("Quon.msi")).size());
  const std::string seen = proxy.RequestLog();
  size_t asked = 0;
  for (size_t at = seen.find("/files/Installer.exe"); at != std::string::npos;
       at = seen.find("/files/Installer.exe", at + 1))
    ++asked;
  EXPECT_EQ(2u, asked) << seen;
  EXPECT_NE(std::string::npos, seen.find("/files/Quon.msi")) << seen;
  downloader_uninit();
}

TEST_F(Downloads, CancelDropsTheRunningJob) {
  ASSERT_TRUE(StartService(g_good_files, {"slow-download"}, 100000));
  ASSERT_EQ(1, Init());
  ASSERT_EQ(1, downloader_run());
  // Waits for the first percent so that the cancel hits a transfer in progress, not a job still
  // waiting to start.
  ASSERT_TRUE(opener_test::pump_main_queue_until([] { return !g_rec.progress.empty(); }));
  // Retry is refused while running.
  EXPECT_EQ(0, downloader_retry());
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_retry] State:1\n"));

  EXPECT_EQ(1, downloader_cancel());
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_cancel] State:1\n"));
  size_t progress_seen = g_rec.progress.size();
  opener_test::pump_main_queue_for(1500);
  EXPECT_EQ(0, g_rec.done_calls);
  // One more percent is tolerated, as it may have been queued before the cancel.
  EXPECT_LE(g_rec.progress.size(), progress_seen + 1);
  EXPECT_EQ(0, service_.CountRequests("GET /files/Quon.msi"));
  // Full speed again, so that closing the abandoned transfer cannot keep the
  // runner past its stop time.
  ASSERT_TRUE(service_.Control("reset"));
  // Called here and not left to TearDown, because the check for a partial file has to come after
  // the abandoned transfer is closed.
  downloader_uninit();
  EXPECT_EQ(nullptr, downloader_instance());
  EXPECT_FALSE(opener_test::file_exists(Target("Installer.exe")));  // cancelled: no partial file
}

TEST_F(Downloads, LateResultIsLoggedAndDropped) {
  ASSERT_TRUE(StartService(g_good_files));
  ASSERT_EQ(1, Init());
  // Zeroed memory leaves the fields not set below at 0, which is why the log shows Error: 0. The
  // response is handed over to the handler and not touched again here.
  auto* response = static_cast<HttpResponse*>(heap_alloc_zero(sizeof(HttpResponse)));
  response->status_code = 200;
  response->body = new_buffer("stale body");
  // No run was started, so the current job is 0 and a result for job 2 belongs to nobody. It must
  // be logged without a report or a change of state.
  handle_download_job_done(2, response);
  opener_test::pump_main_queue_for(100);
  EXPECT_EQ(0, g_rec.done_calls);
  EXPECT_EQ(kDownloaderSetUp, downloader_instance()->state);
  const std::string log = log_text();
  EXPECT_NE(std::string::npos, log.find("] [handle_download_job_done] Index: 2 Curr index: 0 StatusCode: 200 "
                                        "Error: 0 Response: \n"));
  EXPECT_NE(std::string::npos, log.find("] stale body\n"));
}

TEST_F(Downloads, InitAndCallsWithoutSetUp) {
  EXPECT_EQ(0, downloader_run());
  EXPECT_EQ(0, downloader_cancel());
  EXPECT_EQ(0, downloader_get_result(nullptr, nullptr));
  EXPECT_EQ(0, downloader_retry());
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_retry] Error Please init first.\n"));
  downloader_uninit();  // safe without a manager

  EXPECT_EQ(0, downloader_init(&kInstallerDownloadFiles, new_buffer("http://127.0.0.1/a"), nullptr, &g_rec, on_progress,
                               on_done, nullptr, new_buffer("C:\\x\\"), nullptr));
  EXPECT_EQ(0, downloader_init(nullptr, new_buffer("http://127.0.0.1/a"), new_buffer("http://127.0.0.1/b"), &g_rec,
                               on_progress, on_done, nullptr, new_buffer("C:\\x\\"), nullptr));
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_init] Error! parameters incorrect!\n"));
  EXPECT_EQ(nullptr, downloader_instance());

  ASSERT_TRUE(StartService(g_good_files));
  ASSERT_EQ(1, Init());
  ASSERT_EQ(1, Init());
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_init] Warning! init again!\n"));
  EXPECT_EQ(kDownloaderSetUp, downloader_instance()->state);
  EXPECT_EQ(0, downloader_instance()->current_job);
  EXPECT_EQ(1, downloader_cancel());  // set up but not running: nothing to cancel
  EXPECT_NE(std::string::npos, log_text().find("] [downloader_cancel] State:0\n"));
}

}  // namespace
