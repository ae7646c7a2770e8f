// The join flow's decisions, without network or windows: for each outcome a step reports, what
// runs next and which page shows; and Retry after each page runs again the step that failed.
#include <gtest/gtest.h>

#include "flow/join_decisions.h"

namespace {

struct Case {
  const char* name;
  JoinFacts facts;
  JoinEvent event;
  int code;
  JoinStep step;
  bool ask_service;
  PageKind page;
  int page_code;
};

constexpr JoinFacts kIdle = {JoinStage::kIdle, false, true, true, false, false};
constexpr JoinFacts kInstalled = {JoinStage::kIdle, true, true, true, true, false};
constexpr JoinFacts kReady = {JoinStage::kIdle, false, true, true, true, false};
constexpr JoinFacts kTlsOff = {JoinStage::kDownloading, false, false, true, true, false};
constexpr JoinFacts kDownloading = {JoinStage::kDownloading, false, true, true, true, false};
constexpr JoinFacts kInstalling = {JoinStage::kInstalling, false, true, true, true, false};
constexpr JoinFacts kLaunching = {JoinStage::kLaunching, false, true, true, true, false};
constexpr JoinFacts kPending = {JoinStage::kIdle, false, true, true, true, true};
constexpr JoinFacts kUrlMode = {JoinStage::kIdle, false, true, false, false, false};

const Case kCases[] = {
    // The launch exchange.
    {"answer_404_network_page", kIdle, JoinEvent::kAnswerMissing, 0, JoinStep::kNone, false, PageKind::kNetwork, 0},
    {"answer_missing_error_code_shown", kIdle, JoinEvent::kAnswerMissing, 1003, JoinStep::kNone, false,
     PageKind::kNetwork, 1003},
    {"answer_missing_installed_client_still_joins", kInstalled, JoinEvent::kAnswerMissing, 0,
     JoinStep::kLaunchClient, false, PageKind::kNetwork, 0},
    {"client_installed_launch_no_download", kInstalled, JoinEvent::kAnswerAccepted, 0, JoinStep::kLaunchClient,
     false, PageKind::kNone, 0},
    {"no_client_download", kReady, JoinEvent::kAnswerAccepted, 0, JoinStep::kStartDownload, false,
     PageKind::kNone, 0},
    {"answer_refused_1106", kIdle, JoinEvent::kAnswerRefused, 1106, JoinStep::kNone, false, PageKind::kNetwork,
     1106},
    // The download.
    {"download_cannot_start", kPending, JoinEvent::kDownloadNotStarted, 0, JoinStep::kNone, false,
     PageKind::kGeneral, kErrDownloadStart},
    {"download_error", kDownloading, JoinEvent::kDownloadFailed, 1007, JoinStep::kNone, false,
     PageKind::kNetwork, 1007},
    {"download_error_tls_off_1012", kTlsOff, JoinEvent::kDownloadFailed, 1007, JoinStep::kNone, false,
     PageKind::kNetwork, kErrTlsOff},
    {"download_done_installer", kDownloading, JoinEvent::kDownloadDone, 0, JoinStep::kStartInstaller, false,
     PageKind::kNone, 0},
    // The installer and the client.
    {"installer_not_started", kInstalling, JoinEvent::kInstallerNotStarted, 0, JoinStep::kNone, false,
     PageKind::kInstaller, kErrInstallerStart},
    {"installer_restart_failed", kInstalling, JoinEvent::kInstallerRestartFailed, 0, JoinStep::kNone, false,
     PageKind::kGeneral, kErrInstallerStart},
    {"installer_report_10016", kInstalling, JoinEvent::kInstallerFailed, 10016, JoinStep::kNone, false,
     PageKind::kInstaller, 10016},
    {"client_path_missing", kInstalling, JoinEvent::kClientPathMissing, 0, JoinStep::kNone, false,
     PageKind::kGeneral, kErrNoClientPath},
    {"client_not_started", kLaunching, JoinEvent::kClientNotStarted, 0, JoinStep::kNone, false,
     PageKind::kGeneral, kErrClientLaunch},
    // Retry after each page: the step that failed runs again.
    {"retry_after_exchange_asks_again", kIdle, JoinEvent::kRetry, 0, JoinStep::kShowProgress, true,
     PageKind::kNone, 0},
    {"retry_after_download_start_failed", kPending, JoinEvent::kRetry, 0, JoinStep::kStartDownload, false,
     PageKind::kNone, 0},
    {"retry_after_download_error", kDownloading, JoinEvent::kRetry, 0, JoinStep::kRetryDownload, false,
     PageKind::kNone, 0},
    {"retry_after_tls_page", kTlsOff, JoinEvent::kRetry, 0, JoinStep::kRetryDownload, false, PageKind::kNone, 0},
    {"retry_after_installer_page", kInstalling, JoinEvent::kRetry, 0, JoinStep::kRestartInstaller, false,
     PageKind::kNone, 0},
    {"retry_after_client_start_refused", kLaunching, JoinEvent::kRetry, 0, JoinStep::kLaunchClient, false,
     PageKind::kNone, 0},
    {"retry_in_url_mode_shows_progress", kUrlMode, JoinEvent::kRetry, 0, JoinStep::kShowProgress, false,
     PageKind::kNone, 0},
};

class Decision : public ::testing::TestWithParam<Case> {};

TEST_P(Decision, StepAndPage) {
  const Case& c = GetParam();
  const JoinDecision d = join_decide(c.facts, c.event, c.code);
  EXPECT_EQ(static_cast<int>(c.step), static_cast<int>(d.step));
  EXPECT_EQ(c.ask_service, d.ask_service);
  EXPECT_EQ(static_cast<int>(c.page), static_cast<int>(d.page_kind));
  if (c.page != PageKind::kNone) EXPECT_EQ(c.page_code, d.page_code);
}

INSTANTIATE_TEST_SUITE_P(Join, Decision, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The page each kind and code shows.
struct PageCase {
  const char* name;
  PageKind kind;
  int code;
  bool web_link;
  uint32_t title;
  uint32_t message;
  uint32_t shown_code;
  int retry, join_from_browser, support, internet_options;
};

const PageCase kPages[] = {
    {"disk_full_from_installer", PageKind::kInstaller, 10016, true, IDS_DISK_FULL, IDS_FREE_STORAGE, 10016, 1, 0, 1,
     0},
    {"installer_other_code", PageKind::kInstaller, 5003, true, IDS_UNKNOWN_ERROR, IDS_CONTACT_SUPPORT, 5003, 1, 1, 1,
     0},
    {"general_without_link", PageKind::kGeneral, 5005, false, IDS_UNKNOWN_ERROR, IDS_CONTACT_SUPPORT, 5005, 1, 0, 1,
     0},
    {"download_cannot_start", PageKind::kGeneral, kErrDownloadStart, false, IDS_UNKNOWN_ERROR, IDS_CONTACT_SUPPORT,
     kErrDownloadStart, 1, 0, 1, 0},
    {"network_never_offers_browser", PageKind::kNetwork, 404, true, IDS_NETWORK_FAILED, IDS_CHECK_NETWORK, 404, 1, 0,
     1, 0},
    {"network_disk_full", PageKind::kNetwork, 1009, false, IDS_DISK_FULL, IDS_FREE_STORAGE, 1009, 1, 0, 1, 0},
    {"tls_advice", PageKind::kNetwork, 1012, true, IDS_TLS_REQUIRED, IDS_TLS_ADVICE, 0, 1, 0, 0, 1},
};

class Page : public ::testing::TestWithParam<PageCase> {};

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

INSTANTIATE_TEST_SUITE_P(Join, Page, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

}  // namespace
