#include "platform/msg_queue.h"

#include "platform/byte_buffer.h"
#include "platform/log.h"

namespace {

constexpr LONG kSignalMax = 2147483646;

struct HandlerEntry {
  uint32_t id;  // 0: free
  void* user_data;
  MessageHandler handler;
};

MessageSink* g_main_sink = nullptr;
HandlerEntry* g_handlers = nullptr;

// Takes the oldest message after the signal was taken; none when the queue is empty.
QueuedMessage* take_oldest(MessageQueue* queue) {
  EnterCriticalSection(queue->lock);
  QueueNode* node = queue->oldest;
  QueuedMessage* message = nullptr;
  if (node) {
    queue->oldest = node->newer;
    if (queue->oldest)
      queue->oldest->older = nullptr;
    else
      queue->newest = nullptr;
    --queue->count;
    message = node->message;
  }
  LeaveCriticalSection(queue->lock);
  heap_free(node);
  return message;
}

// Runs the handler for every message until the queue yields none; 1 when a quit ended it.
int worker_drain(WorkerThread* worker) {
  MessageSink* sink = worker->sink;
  for (;;) {
    QueuedMessage* message = msg_queue_pop_wait(sink->queue);
    if (!message) return 0;
    if (message->id == msg_quit) {
      msg_release(message);
      return 1;
    }
    sink->handler(sink->user_data, message);
  }
}

DWORD WINAPI worker_thread_main(LPVOID parameter) {
  WorkerThread* worker = static_cast<WorkerThread*>(parameter);
  if (!worker_drain(worker)) {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      if (msg.hwnd == nullptr && msg.message == kWorkerWakeMessage && worker_drain(worker)) break;
    }
  }
  return 0;
}

// The entry of `id`; with id 0, a free entry. None when there is none.
HandlerEntry* handler_entry(uint32_t id) {
  for (uint32_t i = 0; g_handlers && i < kHandlerSlots; ++i) {
    if (g_handlers[i].id == id) return &g_handlers[i];
  }
  return nullptr;
}

}  // namespace

QueuedMessage* word_message_new(uint32_t id, uintptr_t word_a, uintptr_t word_b) {
  WordMessage* message = static_cast<WordMessage*>(heap_alloc_zero(sizeof(WordMessage)));
  if (!message) return nullptr;
  message->head.id = id;
  message->head.size = sizeof(WordMessage);
  message->head.destructor = msg_free_record;
  message->word_a = word_a;
  message->word_b = word_b;
  return &message->head;
}

void msg_free_record(QueuedMessage* message) { heap_free(message); }

void msg_release(QueuedMessage* message) {
  if (!message) return;
  if (message->destructor)
    message->destructor(message);
  else
    heap_free(message);
}

MessageQueue* msg_queue_create() {
  MessageQueue* queue = static_cast<MessageQueue*>(heap_alloc_zero(sizeof(MessageQueue)));
  if (!queue) return nullptr;
  queue->lock = static_cast<CRITICAL_SECTION*>(heap_alloc_zero(sizeof(CRITICAL_SECTION)));
  queue->signal = CreateSemaphoreA(nullptr, 0, kSignalMax, nullptr);
  if (!queue->lock || !queue->signal) {
    if (queue->signal) CloseHandle(queue->signal);
    heap_free(queue->lock);
    heap_free(queue);
    return nullptr;
  }
  InitializeCriticalSection(queue->lock);
  return queue;
}

void msg_queue_destroy(MessageQueue* queue) {
  if (!queue) return;
  EnterCriticalSection(queue->lock);
  QueueNode* node = queue->oldest;
  while (node) {
    QueueNode* next = node->newer;
    msg_release(node->message);
    heap_free(node);
    node = next;
  }
  queue->oldest = queue->newest = nullptr;
  queue->count = 0;
  LeaveCriticalSection(queue->lock);
  DeleteCriticalSection(queue->lock);
  heap_free(queue->lock);
  CloseHandle(queue->signal);
  heap_free(queue);
}

int msg_queue_push(MessageQueue* queue, QueuedMessage* message) {
  if (!message) return 1;
  if (!queue) return 0;
  QueueNode* node = static_cast<QueueNode*>(heap_alloc_zero(sizeof(QueueNode)));
  if (!node) return 0;
  node->message = message;
  EnterCriticalSection(queue->lock);
  node->older = queue->newest;
  if (queue->newest)
    queue->newest->newer = node;
  else
    queue->oldest = node;
  queue->newest = node;
  ++queue->count;
  LeaveCriticalSection(queue->lock);
  ReleaseSemaphore(queue->signal, 1, nullptr);
  return 1;
}

QueuedMessage* msg_queue_pop(MessageQueue* queue) {
  if (!queue) return nullptr;
  WaitForSingleObject(queue->signal, 0);
  return take_oldest(queue);
}

QueuedMessage* msg_queue_pop_wait(MessageQueue* queue) {
  if (!queue) return nullptr;
  WaitForSingleObject(queue->signal, INFINITE);
  return take_oldest(queue);
}

MessageSink* msg_sink_create(void* user_data, MessageHandler handler, int main_flag) {
  if (!handler) return nullptr;
  if (main_flag && g_main_sink) return g_main_sink;
  MessageSink* sink = static_cast<MessageSink*>(heap_alloc_zero(sizeof(MessageSink)));
  if (!sink) return nullptr;
  sink->queue = msg_queue_create();
  if (!sink->queue) {
    heap_free(sink);
    return nullptr;
  }
  sink->user_data = user_data;
  sink->handler = handler;
  if (main_flag) g_main_sink = sink;
  return sink;
}

void msg_sink_destroy(MessageSink* sink) {
  if (!sink) return;
  if (sink == g_main_sink) g_main_sink = nullptr;
  msg_queue_destroy(sink->queue);
  heap_free(sink);
}

MessageSink* msg_sink_main() { return g_main_sink; }

int post_message(WorkerThread* worker, QueuedMessage* message) {
  MessageSink* sink = (worker && worker->sink) ? worker->sink : g_main_sink;
  if (!sink || !msg_queue_push(sink->queue, message)) {
    // Undeliverable: the routine that failed to deliver releases it.
    msg_release(message);
    return 0;
  }
  if (worker) PostThreadMessageA(worker->thread_id, kWorkerWakeMessage, 0, reinterpret_cast<LPARAM>(message));
  return 1;
}

void main_queue_drain() {
  MessageSink* sink = g_main_sink;
  if (!sink) return;
  while (QueuedMessage* message = msg_queue_pop(sink->queue)) sink->handler(sink->user_data, message);
}

void dispatch_main_message(void* /*user_data*/, QueuedMessage* message) {
  if (!message) return;
  HandlerEntry* entry = message->id > msg_quit ? handler_entry(message->id) : nullptr;
  if (entry && entry->handler)
    entry->handler(entry->user_data, message);
  else
    msg_release(message);
}

int msg_handler_register(uint32_t id, void* user_data, MessageHandler handler) {
  if (id <= msg_quit) return 0;
  if (!g_handlers) {
    g_handlers = static_cast<HandlerEntry*>(heap_alloc_zero(sizeof(HandlerEntry) * kHandlerSlots));
    if (!g_handlers) return 0;
  }
  HandlerEntry* entry = handler_entry(id);
  if (!entry) entry = handler_entry(0);
  if (!entry) return 0;
  entry->id = id;
  entry->user_data = user_data;
  entry->handler = handler;
  return 1;
}

int msg_handler_unregister(uint32_t id) {
  HandlerEntry* entry = id > msg_quit ? handler_entry(id) : nullptr;
  if (!entry) return 0;
  *entry = HandlerEntry{};
  return 1;
}

void msg_handler_table_free() {
  heap_free(g_handlers);
  g_handlers = nullptr;
}

WorkerThread* worker_start(void* user_data, MessageHandler handler) {
  WorkerThread* worker = static_cast<WorkerThread*>(heap_alloc_zero(sizeof(WorkerThread)));
  if (!worker) return nullptr;
  worker->sink = msg_sink_create(user_data, handler, 0);
  worker->message_loop = 1;
  if (worker->sink) worker->thread = CreateThread(nullptr, 0, worker_thread_main, worker, 0, &worker->thread_id);
  if (!worker->thread) {
    msg_sink_destroy(worker->sink);
    heap_free(worker);
    return nullptr;
  }
  return worker;
}

int worker_stop(WorkerThread* worker) {
  if (!worker) return 1;
  QueuedMessage* quit = static_cast<QueuedMessage*>(heap_alloc_zero(sizeof(QueuedMessage)));
  if (quit) {
    quit->id = msg_quit;
    quit->size = sizeof(QueuedMessage);
    quit->destructor = msg_free_record;
    post_message(worker, quit);
  }
  const bool ended = WaitForSingleObject(worker->thread, kWorkerStopTimeoutMs) != WAIT_TIMEOUT;
  if (!ended) {
    TerminateThread(worker->thread, 0);
    log_write_text("[worker_stop] Worker did not end within the wait, terminated.");
  }
  CloseHandle(worker->thread);
  // A killed thread may have held the queue's lock: its sink is left as it is.
  if (ended) msg_sink_destroy(worker->sink);
  heap_free(worker);
  return ended ? 1 : 0;
}

int worker_post(WorkerThread* worker, QueuedMessage* message) {
  if (!worker || !message || message->id <= msg_progress) return 0;
  return post_message(worker, message);
}
