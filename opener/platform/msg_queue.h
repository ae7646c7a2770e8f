// Messages between threads: FIFO queues, sinks, worker threads, the process-wide main queue
// that the UI thread drains every 50 ms, and the handler table through which the main queue
// reaches each message's owner. The ids of the application's own messages are its own: they
// reach this layer only as arguments (registration, posting).
#pragma once

#include <windows.h>
#include <stdint.h>

struct QueuedMessage;
using MessageDestructor = void (*)(QueuedMessage* message);
using MessageHandler = void (*)(void* user_data, QueuedMessage* message);

// Every message starts with this header. size holds sizeof the whole record.
struct QueuedMessage {
  uint32_t id;
  uint32_t size;
  MessageDestructor destructor;  // none: the record is released with heap_free
};

// The five-word kinds (200, 202, 203, 204). The words are pointer-sized so that a word may
// carry a record pointer in the 64-bit build as well.
struct WordMessage {
  QueuedMessage head;
  uintptr_t word_a;
  uintptr_t word_b;
};

// The worker and request-runner protocol of this layer.
inline constexpr uint32_t msg_quit = 1;
inline constexpr uint32_t msg_progress = 200;  // A job id, B percent
inline constexpr uint32_t msg_job_done = 202;  // A job id, B HttpResponse* (the message owns it until taken)
inline constexpr uint32_t msg_run_job = 203;   // A request id, B HttpRequest* (requester owns it)

// Thread message that wakes a worker's Windows message loop (WM_USER + 100).
inline constexpr UINT kWorkerWakeMessage = WM_USER + 100;

struct QueueNode {
  QueueNode* older;
  QueueNode* newer;
  QueuedMessage* message;
};

struct MessageQueue {
  CRITICAL_SECTION* lock;
  QueueNode* oldest;
  QueueNode* newest;
  uint32_t count;
  HANDLE signal;
};

struct MessageSink {
  MessageQueue* queue;
  void* user_data;
  MessageHandler handler;
};

struct WorkerThread {
  MessageSink* sink;
  HANDLE thread;
  DWORD thread_id;
  uint32_t message_loop;  // always set
};

// ---- messages
// New five-word message whose destructor frees the record only; none when out of memory.
QueuedMessage* word_message_new(uint32_t id, uintptr_t word_a, uintptr_t word_b);
inline WordMessage* as_word_message(QueuedMessage* message) { return reinterpret_cast<WordMessage*>(message); }
void msg_free_record(QueuedMessage* message);  // destructor of the plain kinds
void msg_release(QueuedMessage* message);      // its destructor, or heap_free; none does nothing

// ---- queues
MessageQueue* msg_queue_create();
void msg_queue_destroy(MessageQueue* queue);
int msg_queue_push(MessageQueue* queue, QueuedMessage* message);
QueuedMessage* msg_queue_pop(MessageQueue* queue);
QueuedMessage* msg_queue_pop_wait(MessageQueue* queue);

// ---- sinks and the main queue
MessageSink* msg_sink_create(void* user_data, MessageHandler handler, int main_flag);
void msg_sink_destroy(MessageSink* sink);
MessageSink* msg_sink_main();  // the main sink or none
int post_message(WorkerThread* worker, QueuedMessage* message);
void main_queue_drain();
void dispatch_main_message(void* user_data, QueuedMessage* message);

// ---- handler table: one entry per registered id (at most kHandlerSlots ids at a time)
inline constexpr uint32_t kHandlerSlots = 7;
// Fills the entry of `id` (above msg_quit), replacing an earlier one; 0 when the table is full.
int msg_handler_register(uint32_t id, void* user_data, MessageHandler handler);
int msg_handler_unregister(uint32_t id);
void msg_handler_table_free();

// ---- worker threads
WorkerThread* worker_start(void* user_data, MessageHandler handler);
// Posts quit and waits; 1 when the thread ended by itself. 0 when it had to be terminated: then
// its sink (and the lock the killed thread may have held) is left as it is.
int worker_stop(WorkerThread* worker);
int worker_post(WorkerThread* worker, QueuedMessage* message);

// Milliseconds worker_stop waits before it terminates the thread.
inline constexpr DWORD kWorkerStopTimeoutMs = 3000;
