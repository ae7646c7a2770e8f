#include "flow/join_decisions.h"

#include "platform/byte_buffer.h"

namespace {

using Event = JoinEvent;
using Step = JoinStep;

constexpr JoinAction act(Step step, Event on_failure = Event::kNone, int32_t failure_code = 0) {
  return {step, PageKind::kNone, on_failure, failure_code};
}

// A page that cannot show ends the run.
constexpr JoinAction page(PageKind kind, int32_t code = kEventCode) {
  return {Step::kShowPage, kind, Event::kPanelFailed, code};
}

constexpr JoinAction quit(int32_t code) { return {Step::kQuit, PageKind::kNone, Event::kNone, code}; }

constexpr JoinAction enter(JoinStage stage) {
  return {Step::kEnterStage, PageKind::kNone, Event::kNone, static_cast<int32_t>(stage)};
}

constexpr JoinAction kProgressPanel = act(Step::kShowProgress, Event::kProgressPanelFailed);
constexpr JoinAction kInstallingPanel = act(Step::kShowInstalling, Event::kPanelFailed);
constexpr JoinAction kWindow = act(Step::kShowWindow, Event::kWindowNotShown);

// ---- the plans -----------------------------------------------------------------------------
// A started client ends the run and leaves the self-removal copy behind. Clients are started
// only with a launch query, which only the exchange (file-name mode) stores.
#define JOIN_LAUNCH(on_failure, code)                                                                    \
  enter(JoinStage::kLaunching), act(Step::kLaunchClient, on_failure, code), enter(JoinStage::kLaunched), \
      act(Step::kRemoveSelf), quit(0)

constexpr JoinAction kEndEarly[] = {act(Step::kEndRun)};
constexpr JoinAction kStartUrlMode[] = {kWindow};
constexpr JoinAction kStartExchange[] = {kWindow, act(Step::kAskService)};
constexpr JoinAction kAcceptedLaunch[] = {act(Step::kStoreLaunchQuery), JOIN_LAUNCH(Event::kClientNotStarted, 0)};
constexpr JoinAction kAcceptedDownload[] = {act(Step::kStoreLaunchQuery),
                                            act(Step::kStartDownload, Event::kDownloadNotStarted),
                                            enter(JoinStage::kDownloading)};
constexpr JoinAction kAskOnceMore[] = {act(Step::kAskAgain)};
// No usable answer: the launch record still gets the fallback query, with which an installed
// client can join; without one (or when it does not start) the exchange failed.
constexpr JoinAction kMissingLaunch[] = {act(Step::kStoreLaunchQuery), JOIN_LAUNCH(Event::kExchangeFailed, kEventCode)};
constexpr JoinAction kMissingPage[] = {act(Step::kStoreLaunchQuery), act(Step::kForgetAnswer),
                                       page(PageKind::kNetwork)};
constexpr JoinAction kExchangePage[] = {act(Step::kForgetAnswer), page(PageKind::kNetwork)};
constexpr JoinAction kInstall[] = {enter(JoinStage::kInstalling),
                                   act(Step::kStartInstaller, Event::kInstallerNotStarted), kInstallingPanel};
constexpr JoinAction kNetworkPage[] = {page(PageKind::kNetwork)};
constexpr JoinAction kInstallerPage[] = {page(PageKind::kInstaller)};
constexpr JoinAction kGeneralPage[] = {page(PageKind::kGeneral)};
constexpr JoinAction kClientLaunch[] = {JOIN_LAUNCH(Event::kClientNotStarted, 0)};
constexpr JoinAction kRetryExchange[] = {kProgressPanel, act(Step::kAskService)};
constexpr JoinAction kRetryDownload[] = {act(Step::kRetryDownload, Event::kDownloadRetryFailed), kProgressPanel};
// One installer at a time: its panel replaces the page, so no second Retry reaches it.
constexpr JoinAction kRetryInstaller[] = {act(Step::kStartInstaller, Event::kInstallerRestartFailed), kInstallingPanel};
constexpr JoinAction kRetryLaunch[] = {kProgressPanel, JOIN_LAUNCH(Event::kClientNotStarted, 0)};
constexpr JoinAction kRetryStartDownload[] = {kProgressPanel, act(Step::kStartDownload, Event::kDownloadNotStarted),
                                              enter(JoinStage::kDownloading)};
constexpr JoinAction kProgressOnly[] = {kProgressPanel};
constexpr JoinAction kCancelAndQuit[] = {act(Step::kCancelDownload), quit(kEventCode)};
constexpr JoinAction kQuit[] = {quit(kEventCode)};
constexpr JoinAction kJoinFromBrowser[] = {act(Step::kOpenWebClient), quit(0)};
constexpr JoinAction kGetSupport[] = {act(Step::kOpenSupport), quit(0)};
constexpr JoinAction kInternetOptions[] = {act(Step::kOpenInternetOptions)};  // the page stays
constexpr JoinAction kTellClient[] = {act(Step::kTellClient)};
constexpr JoinAction kCancelAndEnd[] = {act(Step::kCancelDownload), act(Step::kEndRun)};

#undef JOIN_LAUNCH

template <int N>
constexpr JoinPlan plan(const JoinAction (&actions)[N], int32_t code = 0) {
  return {actions, N, code};
}

constexpr JoinPlan kNothing = {nullptr, 0, 0};

// A failed transfer shows the TLS advice (1012) instead of its own code while TLS 1.1 or 1.2
// is switched off.
int32_t transfer_code(const JoinFacts& f, int32_t code) { return code > 0 && !f.tls_enabled ? kErrTlsOff : code; }

// An empty answer is asked for once more, once per process.
bool asks_again(const JoinFacts& f, Event event) { return event == Event::kAnswerEmpty && !f.empty_retry_used; }

// The answers whose plan depends on an installed client (and, when none came, on TLS).
bool is_handled_answer(const JoinFacts& f, Event event) {
  return (event == Event::kAnswerAccepted || event == Event::kAnswerMissing || event == Event::kAnswerEmpty) &&
         !asks_again(f, event);
}

JoinPlan decide_answer(const JoinFacts& f, Event event, int32_t code) {
  if (asks_again(f, event)) return plan(kAskOnceMore);
  switch (event) {
    case Event::kAnswerAccepted: return f.client_installed ? plan(kAcceptedLaunch) : plan(kAcceptedDownload);
    case Event::kAnswerEmpty:
    case Event::kAnswerMissing:
      code = transfer_code(f, code);
      return f.client_installed ? plan(kMissingLaunch, code) : plan(kMissingPage, code);
    default: return plan(kExchangePage, code);  // refused (1106), or failed after all
  }
}

// Retry acts only from an error page, and runs again what failed: the exchange while no launch
// query is stored, else the step of the stage in which the error happened.
JoinPlan decide_retry(const JoinFacts& f) {
  if (!f.page_shown) return kNothing;
  if (f.exchange_active && !f.params_ready) return plan(kRetryExchange);
  switch (f.stage) {
    case JoinStage::kDownloading: return plan(kRetryDownload);
    case JoinStage::kInstalling: return f.installer_fetched ? plan(kRetryInstaller) : plan(kQuit, kQuitNoInstaller);
    case JoinStage::kLaunching: return plan(kRetryLaunch);
    default: return f.download_pending ? plan(kRetryStartDownload) : plan(kProgressOnly);
  }
}

JoinPlan decide_client_found(const JoinFacts& f) {
  if (!f.client_path_given) return plan(kGeneralPage, kErrNoClientPath);
  // Without a launch query (no answer yet, or url-argument mode) nothing is started.
  return f.params_ready ? plan(kClientLaunch) : kNothing;
}

ErrorInfo base_page(int code) {
  ErrorInfo info;
  mem_zero(&info, sizeof(info));
  info.error_code = static_cast<uint32_t>(code);
  info.show_retry = 1;
  info.show_get_support = 1;
  return info;
}

ErrorInfo network_page(int code) {
  ErrorInfo info = base_page(code);
  if (code == kErrTlsOff) {
    info.title_id = IDS_TLS_REQUIRED;
    info.message_id = IDS_TLS_ADVICE;
    info.error_code = 0;
    info.show_get_support = 0;
    info.show_internet_options = 1;
  } else if (code == kErrNetworkDiskFull) {
    info.title_id = IDS_DISK_FULL;
    info.message_id = IDS_FREE_STORAGE;
  } else {
    info.title_id = IDS_NETWORK_FAILED;
    info.message_id = IDS_CHECK_NETWORK;
  }
  return info;
}

}  // namespace

JoinQuestions join_questions(const JoinFacts& f, JoinEvent event) {
  JoinQuestions q;
  q.client_installed = is_handled_answer(f, event);
  q.tls_enabled = (is_handled_answer(f, event) && event != Event::kAnswerAccepted) || event == Event::kDownloadFailed;
  q.installer_fetched = event == Event::kDownloadDone || event == Event::kRetry;
  return q;
}

JoinAction join_plan_action(const JoinPlan& plan, int i) {
  JoinAction a = plan.actions[i];
  if (a.code == kEventCode) a.code = plan.code;
  return a;
}

JoinPlan join_decide(const JoinFacts& f, JoinEvent event, int code) {
  switch (event) {
    case Event::kStart:
      // Parameters that cannot be read from the file name (a stale copy) end the run unseen.
      if (f.file_name_mode && !f.exchange_active) return plan(kEndEarly);
      return f.exchange_active ? plan(kStartExchange) : plan(kStartUrlMode);
    case Event::kAnswerAccepted:
    case Event::kAnswerMissing:
    case Event::kAnswerEmpty:
    case Event::kAnswerRefused:
    case Event::kExchangeFailed: return decide_answer(f, event, code);
    case Event::kDownloadDone: return f.installer_fetched ? plan(kInstall) : plan(kQuit, kQuitNoInstaller);
    case Event::kDownloadFailed: return plan(kNetworkPage, transfer_code(f, code));
    case Event::kInstallerFailed: return plan(kInstallerPage, code);
    case Event::kClientFound: return decide_client_found(f);
    case Event::kRetry: return decide_retry(f);
    case Event::kLeaveConfirmed: return f.stage == JoinStage::kDownloading ? plan(kCancelAndQuit, 0) : plan(kQuit, 0);
    case Event::kJoinFromBrowser: return plan(kJoinFromBrowser);
    case Event::kGetSupport: return plan(kGetSupport);
    case Event::kInternetOptions: return plan(kInternetOptions);
    case Event::kLaunchForwarded:
      // The client is told at once unless a join is still on its way (it then gets the request
      // when the join starts it).
      return f.stage == JoinStage::kIdle || f.stage == JoinStage::kLaunched ? plan(kTellClient) : kNothing;
    case Event::kQuitRequested: return plan(kQuit, 0);
    case Event::kWindowNotShown: return plan(kCancelAndEnd);
    case Event::kPanelFailed: return plan(kQuit, kQuitUiState);
    case Event::kProgressPanelFailed: return plan(kCancelAndQuit, kQuitUiState);
    case Event::kDownloadNotStarted: return plan(kGeneralPage, kErrDownloadStart);
    case Event::kInstallerNotStarted: return plan(kInstallerPage, kErrInstallerStart);
    case Event::kInstallerRestartFailed: return plan(kGeneralPage, kErrInstallerStart);
    case Event::kClientNotStarted: return plan(kGeneralPage, kErrClientLaunch);
    case Event::kDownloadRetryFailed:  // the page stays; the step logged why
    case Event::kNone: break;
  }
  return kNothing;
}

ErrorInfo join_error_page(PageKind kind, int code, bool web_link_available) {
  if (kind == PageKind::kNetwork) return network_page(code);  // never "Join from browser"
  ErrorInfo info = base_page(code);
  if (kind == PageKind::kInstaller && code == kErrInstallerDiskFull) {
    info.title_id = IDS_DISK_FULL;
    info.message_id = IDS_FREE_STORAGE;
    return info;
  }
  info.title_id = IDS_UNKNOWN_ERROR;
  info.message_id = IDS_CONTACT_SUPPORT;
  info.show_join_from_browser = web_link_available ? 1 : 0;
  return info;
}
