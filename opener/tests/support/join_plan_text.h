// Plans of the join flow's decision table as text, for tests: the steps in order, with their
// codes, and "?event" (with the event's code) for what is decided when a step fails.
#pragma once

#include <string>

#include "flow/join_decisions.h"

namespace opener_test {

inline const char* step_name(JoinStep step) {
  static const char* const kNames[] = {"none",
                                       "show_window",
                                       "show_progress",
                                       "show_installing",
                                       "show_page",
                                       "ask_service",
                                       "ask_again",
                                       "forget_answer",
                                       "store_launch_query",
                                       "enter",
                                       "launch_client",
                                       "remove_self",
                                       "start_download",
                                       "retry_download",
                                       "cancel_download",
                                       "start_installer",
                                       "tell_client",
                                       "open_web_client",
                                       "open_support",
                                       "open_internet_options",
                                       "quit",
                                       "end_run"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(JoinStep::kCount));
  return kNames[static_cast<int>(step)];
}

inline const char* event_name(JoinEvent event) {
  switch (event) {
    case JoinEvent::kWindowNotShown: return "window_not_shown";
    case JoinEvent::kPanelFailed: return "panel_failed";
    case JoinEvent::kProgressPanelFailed: return "progress_panel_failed";
    case JoinEvent::kExchangeFailed: return "exchange_failed";
    case JoinEvent::kDownloadNotStarted: return "download_not_started";
    case JoinEvent::kDownloadRetryFailed: return "download_retry_failed";
    case JoinEvent::kInstallerNotStarted: return "installer_not_started";
    case JoinEvent::kInstallerRestartFailed: return "installer_restart_failed";
    case JoinEvent::kClientNotStarted: return "client_not_started";
    default: return "other";
  }
}

inline const char* stage_name(int stage) {
  static const char* const kNames[] = {"idle", "downloading", "installing", "launching", "launched"};
  return stage >= 0 && stage < 5 ? kNames[stage] : "?";
}

inline const char* kind_name(PageKind kind) {
  switch (kind) {
    case PageKind::kGeneral: return "general";
    case PageKind::kInstaller: return "installer";
    case PageKind::kNetwork: return "network";
    default: return "none";
  }
}

// One action: "show_page(network 1010)?panel_failed", "enter(launching)", "quit(0)".
inline std::string action_text(const JoinAction& a) {
  std::string out = step_name(a.step);
  bool code_is_own = true;
  if (a.step == JoinStep::kShowPage) {
    out += std::string("(") + kind_name(a.kind) + " " + std::to_string(a.code) + ")";
  } else if (a.step == JoinStep::kEnterStage) {
    out += std::string("(") + stage_name(a.code) + ")";
  } else if (a.step == JoinStep::kQuit) {
    out += "(" + std::to_string(a.code) + ")";
  } else {
    code_is_own = false;
  }
  if (a.on_failure != JoinEvent::kNone) {
    out += std::string("?") + event_name(a.on_failure);
    if (!code_is_own && a.code != 0) out += "(" + std::to_string(a.code) + ")";
  }
  return out;
}

inline std::string plan_text(const JoinPlan& plan) {
  std::string out;
  for (int i = 0; i < plan.count; ++i) {
    if (i > 0) out += ", ";
    out += action_text(join_plan_action(plan, i));
  }
  return out;
}

}  // namespace opener_test
