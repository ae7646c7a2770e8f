// The join flow's decisions: for each outcome a step reports, each press of the user and each
// request of another process, the plan of what runs next, in order, and what follows when a step
// of it fails; and which error page shows. Pure functions of what the flow knows
// (flow/join_executor.h carries the plans out).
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

enum class JoinEvent : uint8_t {
  kNone = 0,
  // The run.
  kStart,  // the flow starts its run
  // The launch exchange (code: the request's error code, or 1106 for a refused answer).
  kAnswerAccepted,  // a verified answer
  kAnswerMissing,   // no answer, or 404
  kAnswerEmpty,     // an answer without a body
  kAnswerRefused,   // the answer failed its checks
  // The download (code: the download manager's error).
  kDownloadDone,
  kDownloadFailed,
  // The installer and the client.
  kInstallerFailed,  // code: the installer's error report
  kClientFound,      // a client path reported by the installer, or found by the watchdog
  // The user.
  kRetry,
  kLeaveConfirmed,
  kJoinFromBrowser,
  kGetSupport,
  kInternetOptions,
  // Other processes.
  kLaunchForwarded,  // a launch request reached this opener (already stored)
  kQuitRequested,
  // A step of a plan failed (code: what the failed action carried).
  kWindowNotShown,       // the window could not be set up at the start
  kPanelFailed,          // the window could not change
  kProgressPanelFailed,  // the progress panel could not come back
  kExchangeFailed,       // the exchange failed after all (code: the page's code)
  kDownloadNotStarted,
  kDownloadRetryFailed,
  kInstallerNotStarted,
  kInstallerRestartFailed,
  kClientNotStarted,
};

// What the flow knows when an event arrives.
struct JoinFacts {
  JoinStage stage;
  bool file_name_mode;     // the run's parameters come from the file name
  bool exchange_active;    // the launch exchange runs
  bool params_ready;       // a launch query is stored
  bool page_shown;         // the error panel shows
  bool download_pending;   // a download that could not start keeps its addresses
  bool empty_retry_used;   // the one empty-answer retry of the process was made
  bool client_installed;   // answer events: an installed client was found
  bool client_path_given;  // kClientFound: the report came with a path
  bool tls_enabled;        // TLS 1.1 and 1.2 are both on
  bool installer_fetched;  // the download manager can report the installer it fetched
};

// Which of the world's answers the decision of an event reads, given what the run itself knows
// (the probe fields of JoinFacts are not read here). The flow asks only these.
struct JoinQuestions {
  bool client_installed;
  bool tls_enabled;
  bool installer_fetched;
};
JoinQuestions join_questions(const JoinFacts& known, JoinEvent event);

// Error page kinds.
enum class PageKind : int8_t { kNone = -1, kGeneral = 0, kInstaller = 1, kNetwork = 2 };

// The steps a plan runs.
enum class JoinStep : uint8_t {
  kNone = 0,
  kShowWindow,        // the window on its progress panel, with the start animation, shown
  kShowProgress,      // back to the progress panel
  kShowInstalling,    // the progress panel while the installer runs
  kShowPage,          // the error panel: kind and code
  kAskService,        // request the launch parameters (nothing while one is stored or on its way)
  kAskAgain,          // the one empty-answer retry of the process
  kForgetAnswer,      // the exchange failed: forget its answer, stop the start animation
  kStoreLaunchQuery,  // the launch record gets the answer's launch query; parameters ready
  kEnterStage,        // the join stands at `code` (a JoinStage) from now on
  kLaunchClient,      // start the client found last
  kRemoveSelf,        // start the self-removal copy
  kStartDownload,     // start the installer download with the kept addresses
  kRetryDownload,     // fetch the failed file again
  kCancelDownload,
  kStartInstaller,  // start the downloaded installer
  kTellClient,      // hand the forwarded launch request on to the client now
  kOpenWebClient,
  kOpenSupport,
  kOpenInternetOptions,
  kQuit,    // end the run with exit code `code`
  kEndRun,  // end a run before its message loop (the start)
  kCount,
};

// One step of a plan, and what is decided when it fails.
struct JoinAction {
  JoinStep step;
  PageKind kind;         // kShowPage: the page's kind
  JoinEvent on_failure;  // decided when the step fails (kNone: nothing follows)
  int32_t code;          // kShowPage: the page's code; kQuit: the exit code; kEnterStage: the stage;
                         // other steps: the code given to on_failure. kEventCode: the plan's code
};

inline constexpr int32_t kEventCode = INT32_MIN;

// Steps in order; the plan stops at the first that fails. The actions are the table's own.
struct JoinPlan {
  const JoinAction* actions;
  int count;
  int32_t code;  // what the actions marked kEventCode carry
};

// The plan's i-th action with its code resolved.
JoinAction join_plan_action(const JoinPlan& plan, int i);

// Codes raised by the flow itself.
inline constexpr int kErrInstallerStart = 5003;
inline constexpr int kErrDownloadStart = 5004;
inline constexpr int kErrClientLaunch = 5005;
inline constexpr int kErrNoClientPath = 5006;
inline constexpr int kErrInstallerDiskFull = 10016;
inline constexpr int kErrNetworkDiskFull = 1009;
inline constexpr int kErrTlsOff = 1012;

// Quit codes besides 0.
inline constexpr int kQuitUiState = 5001;      // the window cannot change
inline constexpr int kQuitNoInstaller = 5002;  // the download manager cannot report its installer

JoinPlan join_decide(const JoinFacts& facts, JoinEvent event, int code);

// The error page of a kind and code. "Join from browser" shows on the general pages (and the
// installer's pages other than disk full) when a web-client link exists.
ErrorInfo join_error_page(PageKind kind, int code, bool web_link_available);
