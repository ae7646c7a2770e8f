// The join flow's executor: it gathers the facts of an event, asks the decision table for the
// plan and runs it over a table of step routines, following a failed step with what the table
// decides for that failure. The real table binds the steps; tests bind stand-ins and see what
// ran, in which order. Main thread only.
#pragma once

#include "flow/join_decisions.h"

// One routine per step; true when the step succeeded. `action` carries the step's kind and code.
using JoinStepRoutine = bool (*)(void* user_data, const JoinAction* action);
// A question the facts need answered by the world.
using JoinProbe = bool (*)(void* user_data);

struct JoinSteps {
  void* user_data;
  JoinStepRoutine routines[static_cast<int>(JoinStep::kCount)];  // none: the step does nothing
  JoinProbe find_client;        // answer events: looks for an installed client (and keeps its path)
  JoinProbe tls_enabled;        // TLS 1.1 and 1.2 are both on
  JoinProbe installer_fetched;  // the download manager can report the installer it fetched
};

// What the executor itself keeps of the run; the steps keep their own inputs.
struct JoinRun {
  const JoinSteps* steps;
  JoinStage stage;
  bool file_name_mode;
  bool exchange_active;
  bool params_ready;
  bool page_shown;
  bool download_pending;
  bool empty_retry_used;
  bool ended;        // a quit or an early end was carried out: later events change nothing
  bool ended_early;  // kEndRun: the run ends before its message loop
};

void join_run_init(JoinRun* run, const JoinSteps* steps, bool file_name_mode, bool exchange_active);

// The facts of an event: the run's state, and the answers of the probes that its decisions read
// (an installed client for the answers, TLS for failed transfers, the fetched installer for a
// finished download and for Retry).
JoinFacts join_facts(JoinRun* run, JoinEvent event, bool client_path_given);

// Decides what follows `event` and carries it out.
void join_handle(JoinRun* run, JoinEvent event, int code, bool client_path_given = false);

// Runs the plan's steps in order; a step that fails stops it, and what the table decides for
// that failure runs instead. True when every step ran.
bool carry_out(JoinRun* run, const JoinPlan& plan);

// The user's Retry: runs again what failed.
void retry(JoinRun* run);
