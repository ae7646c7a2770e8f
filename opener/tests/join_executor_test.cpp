// The join flow's real executor over stand-in steps: what runs, in which order, what follows a
// step that fails, and what Retry runs again after each page. (The stage a plan enters is the
// executor's own step: the cases read it from the run.) No network, no windows: the
// stand-ins record each step they are asked for and fail the ones a case names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <windows.h>

#include "flow/join_executor.h"
#include "flow/join_flow.h"
#include "platform/trust_checks.h"
#include "support/join_plan_text.h"

namespace {

using opener_test::action_text;

struct World {
  std::string trace;
  std::set<JoinStep> failing;
  bool client_installed = false;
  bool tls_enabled = true;
  bool installer_fetched = true;
  int client_searches = 0;
};

World g_world;

bool stand_in(void*, const JoinAction* a) {
  if (!g_world.trace.empty()) g_world.trace += ", ";
  JoinAction shown = *a;
  shown.on_failure = JoinEvent::kNone;  // the trace shows what ran
  g_world.trace += action_text(shown);
  return g_world.failing.count(a->step) == 0;
}

bool client_installed(void*) {
  ++g_world.client_searches;
  return g_world.client_installed;
}
bool tls_enabled(void*) { return g_world.tls_enabled; }
bool installer_fetched(void*) { return g_world.installer_fetched; }

JoinSteps make_stand_ins() {
  JoinSteps steps = {};
  for (JoinStepRoutine& routine : steps.routines) routine = stand_in;
  steps.find_client = client_installed;
  steps.tls_enabled = tls_enabled;
  steps.installer_fetched = installer_fetched;
  return steps;
}

const JoinSteps kStandIns = make_stand_ins();

class Executor : public ::testing::Test {
 protected:
  void SetUp() override {
    g_world = World();
    join_run_init(&run_, &kStandIns, true, true);
  }
  // What ran for one event (the trace starts afresh).
  std::string Handle(JoinEvent event, int code = 0, bool client_path_given = false) {
    g_world.trace.clear();
    join_handle(&run_, event, code, client_path_given);
    return g_world.trace;
  }
  std::string Retry() {
    g_world.trace.clear();
    retry(&run_);
    return g_world.trace;
  }
  JoinRun run_;
};

TEST_F(Executor, StartShowsTheWindowThenAsks) {
  EXPECT_EQ("show_window, ask_service", Handle(JoinEvent::kStart));
  EXPECT_FALSE(run_.ended);
}

TEST_F(Executor, WindowThatCannotShowEndsTheRunBeforeTheExchange) {
  g_world.failing = {JoinStep::kShowWindow};
  EXPECT_EQ("show_window, cancel_download, end_run", Handle(JoinEvent::kStart));
  EXPECT_TRUE(run_.ended_early);
  EXPECT_EQ("", Handle(JoinEvent::kAnswerMissing, 1010));  // nothing after the end
}

TEST_F(Executor, StaleFileEndsUnseen) {
  join_run_init(&run_, &kStandIns, true, false);
  EXPECT_EQ("end_run", Handle(JoinEvent::kStart));
  EXPECT_TRUE(run_.ended_early);
}

// The fault this mends: a failed download start was reported as started and Retry did nothing.
TEST_F(Executor, DownloadThatCannotStartShowsItsPageAndRetryStartsItAgain) {
  Handle(JoinEvent::kStart);
  g_world.failing = {JoinStep::kStartDownload};
  EXPECT_EQ("store_launch_query, start_download, show_page(general 5004)", Handle(JoinEvent::kAnswerAccepted));
  EXPECT_EQ(JoinStage::kIdle, run_.stage);
  g_world.failing.clear();
  EXPECT_EQ("show_progress, start_download", Retry());
  EXPECT_EQ(JoinStage::kDownloading, run_.stage);
  EXPECT_EQ("", Retry());  // no page: nothing to retry
}

TEST_F(Executor, FailedExchangeWithTlsOffShowsTheAdviceAndRetryAsksAgain) {
  Handle(JoinEvent::kStart);
  g_world.tls_enabled = false;
  EXPECT_EQ("store_launch_query, forget_answer, show_page(network 1012)", Handle(JoinEvent::kAnswerMissing, 1006));
  EXPECT_FALSE(run_.params_ready);
  g_world.tls_enabled = true;
  EXPECT_EQ("show_progress, ask_service", Retry());
  EXPECT_EQ("store_launch_query, start_download", Handle(JoinEvent::kAnswerAccepted));
}

TEST_F(Executor, InstalledClientAfterAFailedExchangeStillJoinsOrShowsTheNetworkPage) {
  Handle(JoinEvent::kStart);
  g_world.client_installed = true;
  g_world.failing = {JoinStep::kLaunchClient};
  EXPECT_EQ("store_launch_query, launch_client, forget_answer, show_page(network 1010)",
            Handle(JoinEvent::kAnswerMissing, 1010));
  g_world.failing.clear();
  EXPECT_EQ("show_progress, ask_service", Retry());  // the exchange failed: it is asked again
  EXPECT_EQ("store_launch_query, launch_client, remove_self, quit(0)", Handle(JoinEvent::kAnswerAccepted));
  EXPECT_TRUE(run_.ended);
  // A second opener's request that arrives before this one has gone goes to the client.
  EXPECT_EQ("tell_client", Handle(JoinEvent::kLaunchForwarded));
  EXPECT_EQ("", Handle(JoinEvent::kQuitRequested));
}

TEST_F(Executor, EmptyAnswerIsAskedForOnceMoreOnly) {
  Handle(JoinEvent::kStart);
  EXPECT_EQ("ask_again", Handle(JoinEvent::kAnswerEmpty));
  EXPECT_TRUE(run_.empty_retry_used);
  EXPECT_EQ(0, g_world.client_searches);  // the answer asked for again needs no client
  EXPECT_EQ("store_launch_query, forget_answer, show_page(network 0)", Handle(JoinEvent::kAnswerEmpty));
  EXPECT_EQ(1, g_world.client_searches);
}

TEST_F(Executor, ClientThatDoesNotStartIsStartedAgainByRetry) {
  Handle(JoinEvent::kStart);
  g_world.client_installed = true;
  g_world.failing = {JoinStep::kLaunchClient};
  EXPECT_EQ("store_launch_query, launch_client, show_page(general 5005)", Handle(JoinEvent::kAnswerAccepted));
  EXPECT_EQ(JoinStage::kLaunching, run_.stage);
  EXPECT_EQ("show_progress, launch_client, show_page(general 5005)", Retry());
  g_world.failing.clear();
  EXPECT_EQ("show_progress, launch_client, remove_self, quit(0)", Retry());
  EXPECT_EQ(JoinStage::kLaunched, run_.stage);
}

// The fault this mends: after a successful restart the page kept a live Retry, and a second
// click started a second installer.
TEST_F(Executor, OneInstallerAtATime) {
  Handle(JoinEvent::kStart);
  Handle(JoinEvent::kAnswerAccepted);
  EXPECT_EQ("start_installer, show_installing", Handle(JoinEvent::kDownloadDone));
  EXPECT_EQ("show_page(installer 10016)", Handle(JoinEvent::kInstallerFailed, 10016));
  EXPECT_EQ("start_installer, show_installing", Retry());
  EXPECT_EQ("", Retry());  // the second click of a double click
  g_world.failing = {JoinStep::kStartInstaller};
  EXPECT_EQ("show_page(installer 10016)", Handle(JoinEvent::kInstallerFailed, 10016));
  EXPECT_EQ("start_installer, show_page(general 5003)", Retry());
  g_world.failing.clear();
  EXPECT_EQ("start_installer, show_installing", Retry());
}

// The fault this mends: a Retry whose download manager could not report the installer quit
// with 5002 and still started one.
TEST_F(Executor, RetryWithoutTheFetchedInstallerOnlyQuits) {
  Handle(JoinEvent::kStart);
  Handle(JoinEvent::kAnswerAccepted);
  Handle(JoinEvent::kDownloadDone);
  Handle(JoinEvent::kInstallerFailed, 1603);
  g_world.installer_fetched = false;
  EXPECT_EQ("quit(5002)", Retry());
  EXPECT_TRUE(run_.ended);
}

TEST_F(Executor, DownloadErrorRetryFetchesAgainAndARefusedRetryKeepsThePage) {
  Handle(JoinEvent::kStart);
  Handle(JoinEvent::kAnswerAccepted);
  EXPECT_EQ("show_page(network 1010)", Handle(JoinEvent::kDownloadFailed, 1010));
  g_world.failing = {JoinStep::kRetryDownload};
  EXPECT_EQ("retry_download", Retry());
  EXPECT_TRUE(run_.page_shown);
  g_world.failing.clear();
  EXPECT_EQ("retry_download, show_progress", Retry());
}

TEST_F(Executor, WindowThatCannotChangeEndsTheRunWith5001) {
  Handle(JoinEvent::kStart);
  g_world.failing = {JoinStep::kShowPage};
  EXPECT_EQ("store_launch_query, forget_answer, show_page(network 1010), quit(5001)",
            Handle(JoinEvent::kAnswerMissing, 1010));
  EXPECT_TRUE(run_.ended);
}

TEST_F(Executor, ProgressPanelThatCannotComeBackCancelsAndQuits) {
  Handle(JoinEvent::kStart);
  Handle(JoinEvent::kAnswerAccepted);
  Handle(JoinEvent::kDownloadFailed, 1007);
  g_world.failing = {JoinStep::kShowProgress};
  EXPECT_EQ("retry_download, show_progress, cancel_download, quit(5001)", Retry());
}

TEST_F(Executor, ClientPathReportsLaunchOnlyWithALaunchQuery) {
  join_run_init(&run_, &kStandIns, false, false);  // url-argument mode: no launch query
  EXPECT_EQ("show_window", Handle(JoinEvent::kStart));
  EXPECT_EQ("", Handle(JoinEvent::kClientFound, 0, true));
  EXPECT_EQ("show_page(general 5006)", Handle(JoinEvent::kClientFound, 0, false));
  EXPECT_EQ("show_progress", Retry());
}

TEST_F(Executor, ButtonsAndRequests) {
  Handle(JoinEvent::kStart);
  Handle(JoinEvent::kAnswerAccepted);
  EXPECT_EQ("", Handle(JoinEvent::kLaunchForwarded));  // a join is on its way
  Handle(JoinEvent::kDownloadFailed, 1007);
  EXPECT_EQ("open_internet_options", Handle(JoinEvent::kInternetOptions));
  EXPECT_EQ("cancel_download, quit(0)", Handle(JoinEvent::kLeaveConfirmed));
  EXPECT_EQ("", Handle(JoinEvent::kQuitRequested));  // the run has ended
}

// ---- one real step -------------------------------------------------------------------

struct Opened {
  int calls = 0;
  LaunchTargetKind kind = launch_target_web_link;
  std::string verb, target, arguments;
  int show = -1;
} g_opened;

int record_open(LaunchTargetKind kind, const char* verb, const char* target, const char* arguments, int show, bool) {
  ++g_opened.calls;
  g_opened.kind = kind;
  g_opened.verb = verb ? verb : "";
  g_opened.target = target ? target : "";
  g_opened.arguments = arguments ? arguments : "";
  g_opened.show = show;
  return 42;
}

// The opener usually runs from the Downloads folder, where a planted "rundll32.exe" would win a
// search by bare name: Internet Options is started by the system folder's full path.
TEST(RealSteps, InternetOptionsStartsRundll32ByItsSystemPath) {
  shell_open_set_hook(record_open);
  const JoinAction action = {JoinStep::kOpenInternetOptions, PageKind::kNone, JoinEvent::kNone, 0};
  const JoinSteps* steps = join_steps();
  EXPECT_TRUE(steps->routines[static_cast<int>(JoinStep::kOpenInternetOptions)](steps->user_data, &action));
  shell_open_set_hook(nullptr);
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  EXPECT_EQ(1, g_opened.calls);
  EXPECT_EQ(launch_target_program, g_opened.kind);
  EXPECT_EQ("open", g_opened.verb);
  EXPECT_EQ(std::string(system) + "\\rundll32.exe", g_opened.target);
  EXPECT_EQ("shell32.dll,Control_RunDLL inetcpl.cpl,,6", g_opened.arguments);
  EXPECT_EQ(SW_SHOWNORMAL, g_opened.show);
}

}  // namespace
