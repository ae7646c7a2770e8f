#include "flow/join_executor.h"

#include "platform/byte_buffer.h"

namespace {

bool ask(const JoinRun* run, JoinProbe probe) { return probe != nullptr && probe(run->steps->user_data); }

// What a successful step changes in the run.
void note_success(JoinRun* run, const JoinAction& a) {
  switch (a.step) {
    case JoinStep::kShowWindow:
    case JoinStep::kShowProgress:
    case JoinStep::kShowInstalling: run->page_shown = false; break;
    case JoinStep::kShowPage: run->page_shown = true; break;
    case JoinStep::kStoreLaunchQuery: run->params_ready = true; break;
    case JoinStep::kForgetAnswer: run->params_ready = false; break;
    case JoinStep::kStartDownload: run->download_pending = false; break;
    case JoinStep::kQuit: run->ended = true; break;
    case JoinStep::kEndRun: run->ended = run->ended_early = true; break;
    default: break;
  }
}

// Runs one step; the executor's own steps need no routine.
bool run_step(JoinRun* run, const JoinAction& a) {
  if (a.step == JoinStep::kEnterStage) {
    run->stage = static_cast<JoinStage>(a.code);
    return true;
  }
  if (a.step == JoinStep::kAskAgain) run->empty_retry_used = true;
  JoinStepRoutine routine = run->steps->routines[static_cast<int>(a.step)];
  const bool ok = routine == nullptr || routine(run->steps->user_data, &a);
  if (ok) note_success(run, a);
  // A download that could not start keeps its addresses for a Retry.
  if (!ok && a.step == JoinStep::kStartDownload) run->download_pending = true;
  return ok;
}

}  // namespace

void join_run_init(JoinRun* run, const JoinSteps* steps, bool file_name_mode, bool exchange_active) {
  mem_zero(run, sizeof(*run));
  run->steps = steps;
  run->file_name_mode = file_name_mode;
  run->exchange_active = exchange_active;
}

JoinFacts join_facts(JoinRun* run, JoinEvent event, bool client_path_given) {
  JoinFacts f;
  mem_zero(&f, sizeof(f));
  f.stage = run->stage;
  f.file_name_mode = run->file_name_mode;
  f.exchange_active = run->exchange_active;
  f.params_ready = run->params_ready;
  f.page_shown = run->page_shown;
  f.download_pending = run->download_pending;
  f.empty_retry_used = run->empty_retry_used;
  f.client_path_given = client_path_given;
  // The world is asked only what the table reads for this event (looking for a client, for
  // one, searches the disk).
  const JoinQuestions q = join_questions(f, event);
  if (q.client_installed) f.client_installed = ask(run, run->steps->find_client);
  if (q.tls_enabled) f.tls_enabled = ask(run, run->steps->tls_enabled);
  if (q.installer_fetched) f.installer_fetched = ask(run, run->steps->installer_fetched);
  return f;
}

bool carry_out(JoinRun* run, const JoinPlan& plan) {
  for (int i = 0; i < plan.count; ++i) {
    const JoinAction a = join_plan_action(plan, i);
    if (run_step(run, a)) continue;
    if (a.on_failure != JoinEvent::kNone) join_handle(run, a.on_failure, a.code);
    return false;
  }
  return true;
}

void join_handle(JoinRun* run, JoinEvent event, int code, bool client_path_given) {
  if (run == nullptr || run->steps == nullptr) return;
  // A launch ends the run, but a request that a second opener forwards before this one has
  // gone still reaches the client.
  const bool forwarded_after_launch = event == JoinEvent::kLaunchForwarded && run->stage == JoinStage::kLaunched;
  if (run->ended && !forwarded_after_launch) return;
  carry_out(run, join_decide(join_facts(run, event, client_path_given), event, code));
}

void retry(JoinRun* run) { join_handle(run, JoinEvent::kRetry, 0); }
