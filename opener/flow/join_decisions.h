// The join flow's decisions: what follows each outcome of a step, and which error page shows.
// Pure functions of what the flow knows; join_flow.cpp carries them out.
#pragma once

#include <cstdint>

#include "ui/progress_window.h"

// Where the join stands. An error page does not change it: Retry acts on the stage in which
// the error happened.
enum class JoinStage : int {
  kIdle = 0,
  kDownloading = 1,
  kInstalling = 2,
  kLaunching = 3,
  kLaunched = 4,
};

// Outcomes the steps report, and the user's Retry.
enum class JoinEvent : int {
  kAnswerAccepted,         // the launch exchange accepted a signed answer
  kAnswerMissing,          // no answer, 404, or empty twice (code: the request's error)
  kAnswerRefused,          // the answer failed its checks (code 1106)
  kDownloadNotStarted,     // the download folder or the downloader could not be set up
  kDownloadFailed,         // code: the download manager's error
  kDownloadDone,
  kInstallerNotStarted,    // the first start of the downloaded installer failed
  kInstallerRestartFailed, // its start after a Retry failed
  kInstallerFailed,        // code: the installer's error report
  kClientPathMissing,      // a client path report without a path
  kClientNotStarted,       // the client program could not be started
  kRetry,
};

// What the flow knows when an event arrives.
struct JoinFacts {
  JoinStage stage;
  bool client_installed;  // an installed client was found (launch exchange outcomes)
  bool tls_enabled;       // TLS 1.1 and 1.2 are both on (download failures)
  bool exchange_active;   // the launch exchange runs (file-name mode)
  bool params_ready;      // a launch query is stored
  bool download_pending;  // a download whose start failed keeps its addresses
};

// Error page kinds.
enum class PageKind : int { kNone = -1, kGeneral = 0, kInstaller = 1, kNetwork = 2 };

// The step that runs next.
enum class JoinStep : int {
  kNone,            // wait for the user or the next report
  kLaunchClient,    // start the installed client
  kStartDownload,   // start the installer download
  kRetryDownload,   // fetch the failed file again
  kStartInstaller,  // start the downloaded installer
  kRestartInstaller,  // start it again; the error panel stays until the next state change
  kShowProgress,    // back to the progress panel
};

struct JoinDecision {
  JoinStep step;
  bool ask_service;  // request the launch parameters (again) first
  // Shown when there is no step, or when the step fails.
  PageKind page_kind;
  int page_code;
};

// Codes raised by the flow itself.
inline constexpr int kErrInstallerStart = 5003;
inline constexpr int kErrDownloadStart = 5004;
inline constexpr int kErrClientLaunch = 5005;
inline constexpr int kErrNoClientPath = 5006;
inline constexpr int kErrInstallerDiskFull = 10016;
inline constexpr int kErrNetworkDiskFull = 1009;
inline constexpr int kErrTlsOff = 1012;

JoinDecision join_decide(const JoinFacts& facts, JoinEvent event, int code);

// The error page of a kind and code. "Join from browser" shows on the general pages (and the
// installer's pages other than disk full) when a web-client link exists.
ErrorInfo join_error_page(PageKind kind, int code, bool web_link_available);
