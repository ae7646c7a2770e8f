// Stand-ins for the opener worker (the orchestrator is not fuzzed): the two routines the
// fuzzed units consult, and guards for those they must never reach on the fuzzed paths.
#include "worker_stand_ins.h"

#include "services/msg_queue.h"

#include <cstdio>
#include <cstdlib>


namespace {

const WorkerRoutines* g_routines = nullptr;
int g_flow_state = kFlowIdle;

[[noreturn]] void not_reached(const char* routine) {
  fprintf(stderr, "%s reached: the fuzzed path left the units under test\n", routine);
  abort();
}

}  // namespace

namespace fuzz_stand_in {

void set_worker(const WorkerRoutines* routines, int flow_state) {
  g_routines = routines;
  g_flow_state = flow_state;
}

}  // namespace fuzz_stand_in

const WorkerRoutines* worker_routines() { return g_routines; }
int worker_flow_state() { return g_flow_state; }

BOOL start_installer_download(ByteBuffer*, ByteBuffer*, ByteBuffer*) { not_reached("start_installer_download"); }
BOOL launch_found_client(const ByteBuffer*) { not_reached("launch_found_client"); }
void show_error_page(int, int) { not_reached("show_error_page"); }
void worker_set_params_ready(int) { not_reached("worker_set_params_ready"); }
void worker_set_progress_animation(int) { not_reached("worker_set_progress_animation"); }

// The message queues and threads: the fuzzed paths post and take nothing.
MessageSink* msg_sink_main() { not_reached("msg_sink_main"); }
int post_message(WorkerThread*, QueuedMessage*) { not_reached("post_message"); }
void msg_release(QueuedMessage*) { not_reached("msg_release"); }
QueuedMessage* word_message_new(uint32_t, uintptr_t, uintptr_t) { not_reached("word_message_new"); }
int msg_handler_register(uint32_t, void*, MessageHandler) { not_reached("msg_handler_register"); }
int msg_handler_unregister(uint32_t) { not_reached("msg_handler_unregister"); }
WorkerThread* worker_start(void*, MessageHandler) { not_reached("worker_start"); }
void worker_stop(WorkerThread*) { not_reached("worker_stop"); }
int worker_post(WorkerThread*, QueuedMessage*) { not_reached("worker_post"); }
