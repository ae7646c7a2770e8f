#include "flow/join_decisions.h"

#include "platform/byte_buffer.h"

namespace {

JoinDecision step(JoinStep next) { return {next, false, PageKind::kNone, 0}; }

JoinDecision page(PageKind kind, int code) { return {JoinStep::kNone, false, kind, code}; }

// Step first; the page shows only when it fails.
JoinDecision step_or_page(JoinStep next, PageKind kind, int code) { return {next, false, kind, code}; }

// Retry runs again the step that failed: the stage says which one. Without a failed step the
// progress panel comes back, and an exchange without an accepted answer asks again.
JoinDecision decide_retry(const JoinFacts& facts) {
  JoinDecision decision = step(JoinStep::kShowProgress);
  switch (facts.stage) {
    case JoinStage::kDownloading: decision.step = JoinStep::kRetryDownload; break;
    case JoinStage::kInstalling: decision.step = JoinStep::kRestartInstaller; break;
    case JoinStage::kLaunching: decision.step = JoinStep::kLaunchClient; break;
    default:
      if (facts.download_pending) decision.step = JoinStep::kStartDownload;
      break;
  }
  decision.ask_service = facts.exchange_active && !facts.params_ready;
  return decision;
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

JoinDecision join_decide(const JoinFacts& facts, JoinEvent event, int code) {
  switch (event) {
    case JoinEvent::kAnswerAccepted:
      return step(facts.client_installed ? JoinStep::kLaunchClient : JoinStep::kStartDownload);
    case JoinEvent::kAnswerMissing:
      // An installed client can still join with the fallback launch query.
      if (facts.client_installed) return step_or_page(JoinStep::kLaunchClient, PageKind::kNetwork, code);
      return page(PageKind::kNetwork, code);
    case JoinEvent::kAnswerRefused: return page(PageKind::kNetwork, code);
    case JoinEvent::kDownloadNotStarted: return page(PageKind::kGeneral, kErrDownloadStart);
    case JoinEvent::kDownloadFailed: return page(PageKind::kNetwork, facts.tls_enabled ? code : kErrTlsOff);
    case JoinEvent::kDownloadDone: return step(JoinStep::kStartInstaller);
    case JoinEvent::kInstallerNotStarted: return page(PageKind::kInstaller, kErrInstallerStart);
    case JoinEvent::kInstallerRestartFailed: return page(PageKind::kGeneral, kErrInstallerStart);
    case JoinEvent::kInstallerFailed: return page(PageKind::kInstaller, code);
    case JoinEvent::kClientPathMissing: return page(PageKind::kGeneral, kErrNoClientPath);
    case JoinEvent::kClientNotStarted: return page(PageKind::kGeneral, kErrClientLaunch);
    case JoinEvent::kRetry: return decide_retry(facts);
  }
  return step(JoinStep::kNone);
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
