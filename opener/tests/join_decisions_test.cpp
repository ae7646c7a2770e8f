// The join flow's decision table, without network or windows: for each event and what the flow
// knows, the plan (the steps in order, and what is decided when one of them fails); and the
// page each kind and code shows. join_executor_test runs the plans.
#include <gtest/gtest.h>

#include <string>

#include "flow/join_decisions.h"
#include "support/join_plan_text.h"

namespace {

using opener_test::plan_text;

// Builds the starting point that the named states below vary: a file-name run whose exchange is
// going and whose TLS is on. A flag not set here keeps the value of the empty initialiser, so a
// case has to name each further fact it depends on.
JoinFacts facts() {
  JoinFacts f = {};
  f.file_name_mode = true;
  f.exchange_active = true;
  // On by default so that a network code reaches its page unchanged: a missing answer with 1010
  // expects page 1010.
  f.tls_enabled = true;
  return f;
}

// Works on a copy, so the shared constants stay as they are and calls can be nested to set several
// flags. The member pointer takes bool fields only; the stage goes through at().
JoinFacts with(JoinFacts f, bool JoinFacts::*field, bool value = true) {
  f.*field = value;
  return f;
}

// The stage alone can change a plan. Retry on kReadyPage expects retry_download at kDownloading,
// but a fresh launch_client at kLaunching.
JoinFacts at(JoinStage stage, JoinFacts f) {
  f.stage = stage;
  return f;
}

struct Case {
  // Becomes part of the test's name, so googletest needs it to be unique in the table and made of
  // letters, digits and underscores only.
  const char* name;
  JoinFacts facts;
  JoinEvent event;
  // The code that comes with the event, not necessarily the one shown: with TLS off, a download
  // failure with 1007 expects a page with 1012.
  int code;
  // Steps in running order, parted by ", ". Text after "?" is the event decided next if that step
  // fails, and brackets hold a step's or event's arguments. So
  // "launch_client?exchange_failed(1010)" leads to the network page for 1010, where
  // "?client_not_started" leads to page 5005. An empty text means that nothing is to run.
  const char* plan;
};

// These constants are initialised from top to bottom, so each one must stand above those built
// from it, as kReady does above kReadyPage, and all of them above the table that copies them.
const JoinFacts kIdle = facts();
const JoinFacts kInstalled = with(kIdle, &JoinFacts::client_installed);
const JoinFacts kReady = with(kIdle, &JoinFacts::params_ready);
// TLS being off does not turn every code into 1012: 1006 for a missing answer does change, while
// -1 for a missing answer and 1106 for a refused one are kept.
const JoinFacts kTlsOff = with(kIdle, &JoinFacts::tls_enabled, false);
// Retry depends on this flag. The same event on kReady, which has no page, expects an empty plan,
// so a second click cannot start anything twice.
const JoinFacts kPage = with(kIdle, &JoinFacts::page_shown);
// With the parameters ready, Retry resumes at the step that failed; on kPage, without them, it
// asks the service again.
const JoinFacts kReadyPage = with(kReady, &JoinFacts::page_shown);
// Both flags are cleared together on purpose. Clearing exchange_active alone leaves a file-name
// run with no exchange, and its start expects only end_run; with both cleared the window is shown
// and the service is not asked.
const JoinFacts kUrlMode = [] {
  JoinFacts f = facts();
  f.file_name_mode = f.exchange_active = false;
  return f;
}();

const Case kCases[] = {
    // The start.
    {"start_asks_the_service_behind_the_window", kIdle, JoinEvent::kStart, 0,
     "show_window?window_not_shown, ask_service"},
    {"start_stale_file_ends_unseen", with(kIdle, &JoinFacts::exchange_active, false), JoinEvent::kStart, 0, "end_run"},
    {"start_url_mode_only_shows_the_window", kUrlMode, JoinEvent::kStart, 0, "show_window?window_not_shown"},
    {"window_not_shown_ends_the_run", kIdle, JoinEvent::kWindowNotShown, 0, "cancel_download, end_run"},
    // The launch exchange.
    {"accepted_client_installed_launches", kInstalled, JoinEvent::kAnswerAccepted, 0,
     "store_launch_query, enter(launching), launch_client?client_not_started, enter(launched), remove_self, quit(0)"},
    {"accepted_no_client_downloads", kIdle, JoinEvent::kAnswerAccepted, 0,
     "store_launch_query, start_download?download_not_started, enter(downloading)"},
    {"missing_answer_network_page", kIdle, JoinEvent::kAnswerMissing, 1010,
     "store_launch_query, forget_answer, show_page(network 1010)?panel_failed"},
    {"missing_answer_without_response_keeps_its_code", kTlsOff, JoinEvent::kAnswerMissing, -1,
     "store_launch_query, forget_answer, show_page(network -1)?panel_failed"},
    {"missing_answer_tls_off_1012", kTlsOff, JoinEvent::kAnswerMissing, 1006,
     "store_launch_query, forget_answer, show_page(network 1012)?panel_failed"},
    {"missing_answer_installed_client_still_joins", kInstalled, JoinEvent::kAnswerMissing, 1010,
     "store_launch_query, enter(launching), launch_client?exchange_failed(1010), enter(launched), remove_self, "
     "quit(0)"},
    {"exchange_failed_after_all", kIdle, JoinEvent::kExchangeFailed, 1010,
     "forget_answer, show_page(network 1010)?panel_failed"},
    {"empty_answer_asked_again_once", kIdle, JoinEvent::kAnswerEmpty, 0, "ask_again"},
    {"empty_answer_again_fails", with(kIdle, &JoinFacts::empty_retry_used), JoinEvent::kAnswerEmpty, 0,
     "store_launch_query, forget_answer, show_page(network 0)?panel_failed"},
    {"refused_1106_without_tls_advice", kTlsOff, JoinEvent::kAnswerRefused, 1106,
     "forget_answer, show_page(network 1106)?panel_failed"},
    // The download and the installer.
    {"download_not_started_5004", kReady, JoinEvent::kDownloadNotStarted, 0, "show_page(general 5004)?panel_failed"},
    {"download_error", kReady, JoinEvent::kDownloadFailed, 1007, "show_page(network 1007)?panel_failed"},
    {"download_error_tls_off_1012", with(kReady, &JoinFacts::tls_enabled, false), JoinEvent::kDownloadFailed, 1007,
     "show_page(network 1012)?panel_failed"},
    {"download_done_starts_the_installer", with(kReady, &JoinFacts::installer_fetched), JoinEvent::kDownloadDone, 0,
     "enter(installing), start_installer?installer_not_started, show_installing?panel_failed"},
    {"download_done_without_installer_quits_5002", kReady, JoinEvent::kDownloadDone, 0, "quit(5002)"},
    {"installer_not_started_5003", kReady, JoinEvent::kInstallerNotStarted, 0,
     "show_page(installer 5003)?panel_failed"},
    {"installer_report_10016", kReady, JoinEvent::kInstallerFailed, 10016, "show_page(installer 10016)?panel_failed"},
    // The client path of the installer or the watchdog.
    {"client_found_launches", with(kReady, &JoinFacts::client_path_given), JoinEvent::kClientFound, 0,
     "enter(launching), launch_client?client_not_started, enter(launched), remove_self, quit(0)"},
    {"client_found_without_launch_query_waits", with(kUrlMode, &JoinFacts::client_path_given), JoinEvent::kClientFound,
     0, ""},
    {"client_path_missing_5006", kReady, JoinEvent::kClientFound, 0, "show_page(general 5006)?panel_failed"},
    {"client_not_started_5005", kReady, JoinEvent::kClientNotStarted, 0, "show_page(general 5005)?panel_failed"},
    // Failures of the window.
    {"page_not_shown_quits_5001", kReady, JoinEvent::kPanelFailed, 0, "quit(5001)"},
    {"progress_panel_not_shown_quits_5001", kReady, JoinEvent::kProgressPanelFailed, 0, "cancel_download, quit(5001)"},
    // Retry runs again what failed, only from a page.
    {"retry_without_a_page_does_nothing", kReady, JoinEvent::kRetry, 0, ""},
    {"retry_after_exchange_asks_again", kPage, JoinEvent::kRetry, 0,
     "show_progress?progress_panel_failed, ask_service"},
    {"retry_after_download_start_failed", with(kReadyPage, &JoinFacts::download_pending), JoinEvent::kRetry, 0,
     "show_progress?progress_panel_failed, start_download?download_not_started, enter(downloading)"},
    {"retry_after_download_error", at(JoinStage::kDownloading, kReadyPage), JoinEvent::kRetry, 0,
     "retry_download?download_retry_failed, show_progress?progress_panel_failed"},
    {"retry_after_installer_page", at(JoinStage::kInstalling, with(kReadyPage, &JoinFacts::installer_fetched)),
     JoinEvent::kRetry, 0, "start_installer?installer_restart_failed, show_installing?panel_failed"},
    {"retry_installing_without_installer_quits_5002_only", at(JoinStage::kInstalling, kReadyPage), JoinEvent::kRetry, 0,
     "quit(5002)"},
    {"retry_after_client_start_refused", at(JoinStage::kLaunching, kReadyPage), JoinEvent::kRetry, 0,
     "show_progress?progress_panel_failed, enter(launching), launch_client?client_not_started, enter(launched), "
     "remove_self, quit(0)"},
    {"retry_in_url_mode_shows_progress", with(kUrlMode, &JoinFacts::page_shown), JoinEvent::kRetry, 0,
     "show_progress?progress_panel_failed"},
    // The other buttons and other processes.
    {"leave_while_downloading_cancels", at(JoinStage::kDownloading, kReady), JoinEvent::kLeaveConfirmed, 0,
     "cancel_download, quit(0)"},
    {"leave_otherwise", kPage, JoinEvent::kLeaveConfirmed, 0, "quit(0)"},
    {"join_from_browser", kPage, JoinEvent::kJoinFromBrowser, 0, "open_web_client, quit(0)"},
    {"get_support", kPage, JoinEvent::kGetSupport, 0, "open_support, quit(0)"},
    {"internet_options_keeps_the_page", kPage, JoinEvent::kInternetOptions, 0, "open_internet_options"},
    {"forwarded_launch_told_when_idle", kIdle, JoinEvent::kLaunchForwarded, 0, "tell_client"},
    {"forwarded_launch_told_when_launched", at(JoinStage::kLaunched, kReady), JoinEvent::kLaunchForwarded, 0,
     "tell_client"},
    {"forwarded_launch_kept_while_joining", at(JoinStage::kDownloading, kReady), JoinEvent::kLaunchForwarded, 0, ""},
    {"quit_request", at(JoinStage::kInstalling, kReady), JoinEvent::kQuitRequested, 0, "quit(0)"},
    {"download_retry_refused_keeps_the_page", kReadyPage, JoinEvent::kDownloadRetryFailed, 0, ""},
};

class Decision : public ::testing::TestWithParam<Case> {};

// Compares the whole plan as one text, so a missing, extra or reordered step fails the row, and so
// does a changed failure event. For example, kReady lacks installer_fetched, so a finished
// download must give exactly "quit(5002)" and no start_installer.
TEST_P(Decision, Plan) {
  const Case& c = GetParam();
  EXPECT_EQ(c.plan, plan_text(join_decide(c.facts, c.event, c.code)));
}

// The generator puts the row's name where googletest would put an index, giving names such as
// Join/Decision.Plan/quit_request.
INSTANTIATE_TEST_SUITE_P(Join, Decision, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The page each kind and code shows.
struct PageCase {
  const char* name;
  PageKind kind;
  int code;
  // Needed for the browser button but not enough for it: installer code 5003 with a link offers
  // it, while installer code 10016 and network code 404 do not, even with a link.
  bool web_link;
  uint32_t title;
  uint32_t message;
  // Kept apart from the input code because they can differ: the TLS advice page is asked for with
  // 1012 and expects 0 here.
  uint32_t shown_code;
  // Filled by position, 1 for a button that is shown and 0 for one that is not, so a new button
  // must be added at the same place in every row.
  int retry, join_from_browser, support, internet_options;
};

const PageCase kPages[] = {
    {"disk_full_from_installer", PageKind::kInstaller, 10016, true, IDS_DISK_FULL, IDS_FREE_STORAGE, 10016, 1, 0, 1, 0},
    {"installer_other_code", PageKind::kInstaller, 5003, true, IDS_UNKNOWN_ERROR, IDS_CONTACT_SUPPORT, 5003, 1, 1, 1,
     0},
    {"general_without_link", PageKind::kGeneral, 5005, false, IDS_UNKNOWN_ERROR, IDS_CONTACT_SUPPORT, 5005, 1, 0, 1, 0},
    {"download_cannot_start", PageKind::kGeneral, kErrDownloadStart, false, IDS_UNKNOWN_ERROR, IDS_CONTACT_SUPPORT,
     kErrDownloadStart, 1, 0, 1, 0},
    {"network_never_offers_browser", PageKind::kNetwork, 404, true, IDS_NETWORK_FAILED, IDS_CHECK_NETWORK, 404, 1, 0, 1,
     0},
    {"network_disk_full", PageKind::kNetwork, 1009, false, IDS_DISK_FULL, IDS_FREE_STORAGE, 1009, 1, 0, 1, 0},
    {"tls_advice", PageKind::kNetwork, 1012, true, IDS_TLS_REQUIRED, IDS_TLS_ADVICE, 0, 1, 0, 0, 1},
};

class Page : public ::testing::TestWithParam<PageCase> {};

// What the flow must find out before an event is decided: exactly what the plan reads.
TEST(Questions, OnlyWhatTheDecisionReads) {
  const JoinFacts retried = with(kIdle, &JoinFacts::empty_retry_used);
  const struct {
    const char* name;
    JoinFacts facts;
    JoinEvent event;
    bool client, tls, installer;
  } cases[] = {
      {"accepted_answer", kIdle, JoinEvent::kAnswerAccepted, true, false, false},
      {"missing_answer", kIdle, JoinEvent::kAnswerMissing, true, true, false},
      {"empty_answer_asked_again", kIdle, JoinEvent::kAnswerEmpty, false, false, false},
      {"empty_answer_after_the_retry", retried, JoinEvent::kAnswerEmpty, true, true, false},
      {"refused_answer", kIdle, JoinEvent::kAnswerRefused, false, false, false},
      {"download_failed", kIdle, JoinEvent::kDownloadFailed, false, true, false},
      {"download_done", kIdle, JoinEvent::kDownloadDone, false, false, true},
      {"retry", kPage, JoinEvent::kRetry, false, false, true},
      {"start", kIdle, JoinEvent::kStart, false, false, false},
  };
  for (const auto& c : cases) {
    const JoinQuestions q = join_questions(c.facts, c.event);
    EXPECT_EQ(c.client, q.client_installed) << c.name;
    EXPECT_EQ(c.tls, q.tls_enabled) << c.name;
    EXPECT_EQ(c.installer, q.installer_fetched) << c.name;
  }
  // The plan of an empty answer that is asked for again does not read the client.
  EXPECT_EQ(plan_text(join_decide(kIdle, JoinEvent::kAnswerEmpty, 0)),
            plan_text(join_decide(kInstalled, JoinEvent::kAnswerEmpty, 0)));
}

// The checks do not stop at the first mismatch, so one run reports all the wrong fields of a page.
TEST_P(Page, TitleMessageCodeAndButtons) {
  const PageCase& c = GetParam();
  const ErrorInfo info = join_error_page(c.kind, c.code, c.web_link);
  EXPECT_EQ(c.title, info.title_id);
  EXPECT_EQ(c.message, info.message_id);
  EXPECT_EQ(c.shown_code, info.error_code);
  EXPECT_EQ(c.retry, static_cast<int>(info.show_retry));
  EXPECT_EQ(c.join_from_browser, static_cast<int>(info.show_join_from_browser));
  EXPECT_EQ(c.support, static_cast<int>(info.show_get_support));
  EXPECT_EQ(c.internet_options, static_cast<int>(info.show_internet_options));
}

// The prefix Join can be used again because the suite differs, and row names need to be unique
// only within this table.
INSTANTIATE_TEST_SUITE_P(Join, Page, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

}  // namespace
