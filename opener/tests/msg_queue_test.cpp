// Queues, sinks, workers, the main queue and the handler table: order and ownership.
#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_buffer.h"
#include "platform/msg_queue.h"

namespace {

// Messages whose destructor counts releases, so that every message can be shown to be
// released exactly once.
volatile LONG g_released = 0;
volatile LONG g_released_ids[64] = {};

void counting_destructor(QueuedMessage* message) {
  WordMessage* m = as_word_message(message);
  InterlockedIncrement(&g_released);
  if (m->word_a < 64) InterlockedIncrement(&g_released_ids[m->word_a]);
  heap_free(message);
}

QueuedMessage* counted(uint32_t id, uintptr_t serial, uintptr_t word_b = 0) {
  QueuedMessage* m = word_message_new(id, serial, word_b);
  m->destructor = counting_destructor;
  return m;
}

void reset_counts() {
  g_released = 0;
  for (auto& c : g_released_ids) c = 0;
}

struct Recorder {
  CRITICAL_SECTION lock;
  std::vector<uintptr_t> seen;
  DWORD sleep_ms = 0;
  Recorder() { InitializeCriticalSection(&lock); }
  ~Recorder() { DeleteCriticalSection(&lock); }
};

// Worker handler: records word A, optionally sleeps, releases the message (it owns it).
void record_and_release(void* user_data, QueuedMessage* message) {
  Recorder* r = static_cast<Recorder*>(user_data);
  if (r->sleep_ms) Sleep(r->sleep_ms);
  EnterCriticalSection(&r->lock);
  r->seen.push_back(as_word_message(message)->word_a);
  LeaveCriticalSection(&r->lock);
  msg_release(message);
}

class MsgQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_counts(); }
  void TearDown() override {
    msg_sink_destroy(msg_sink_main());
    msg_handler_table_free();
  }
};

TEST_F(MsgQueueTest, QueueIsFirstInFirstOutAndDestroyReleasesTheRest) {
  MessageQueue* q = msg_queue_create();
  ASSERT_NE(nullptr, q);
  for (uintptr_t i = 1; i <= 5; ++i) ASSERT_EQ(1, msg_queue_push(q, counted(msg_job_done, i)));
  EXPECT_EQ(5u, q->count);
  for (uintptr_t i = 1; i <= 2; ++i) {
    QueuedMessage* m = msg_queue_pop(q);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(i, as_word_message(m)->word_a);
    msg_release(m);
  }
  msg_queue_destroy(q);
  EXPECT_EQ(5, g_released);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(1, g_released_ids[i]) << i;
  EXPECT_EQ(nullptr, msg_queue_pop(nullptr));
}

TEST_F(MsgQueueTest, PushOfNoMessageSucceedsAndPopOfEmptyGivesNone) {
  MessageQueue* q = msg_queue_create();
  EXPECT_EQ(1, msg_queue_push(q, nullptr));
  EXPECT_EQ(nullptr, msg_queue_pop(q));
  QueuedMessage* m = counted(msg_job_done, 1);
  EXPECT_EQ(0, msg_queue_push(nullptr, m));  // the caller still owns it
  msg_release(m);
  msg_queue_destroy(q);
  EXPECT_EQ(1, g_released);
}

TEST_F(MsgQueueTest, WorkerHandlesMessagesInPostingOrderEachOnce) {
  Recorder r;
  WorkerThread* w = worker_start(&r, record_and_release);
  ASSERT_NE(nullptr, w);
  for (uintptr_t i = 1; i <= 3; ++i) ASSERT_EQ(1, worker_post(w, counted(msg_run_job, i)));
  EXPECT_EQ(1, worker_stop(w));  // the quit message queues behind the three jobs; the thread ends
  EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3}), r.seen);
  EXPECT_EQ(3, g_released);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(1, g_released_ids[i]);
}

TEST_F(MsgQueueTest, WorkerStopRunsAQueuedJobFirst) {
  Recorder r;
  r.sleep_ms = 300;
  WorkerThread* w = worker_start(&r, record_and_release);
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(1, worker_post(w, counted(msg_run_job, 7)));
  ASSERT_EQ(1, worker_post(w, counted(msg_run_job, 8)));
  worker_stop(w);
  EXPECT_EQ((std::vector<uintptr_t>{7, 8}), r.seen);
  EXPECT_EQ(2, g_released);
}

TEST_F(MsgQueueTest, WorkerBlockedLongerThanTheWaitIsTerminatedAndItsQueueLeftAlone) {
  Recorder r;
  r.sleep_ms = 20000;  // far beyond the 3,000 ms stop wait
  WorkerThread* w = worker_start(&r, record_and_release);
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(1, worker_post(w, counted(msg_run_job, 1)));  // blocks the worker
  Sleep(100);
  ASSERT_EQ(1, worker_post(w, counted(msg_run_job, 2)));  // still queued at the stop
  DWORD start = GetTickCount();
  EXPECT_EQ(0, worker_stop(w));  // terminated
  DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 2900u);
  EXPECT_LT(took, 15000u);
  EXPECT_TRUE(r.seen.empty());
  // The killed thread may have held its queue's lock: the queue, and the job still in it,
  // are not touched again. The blocked job died with its thread.
  EXPECT_EQ(0, g_released_ids[2]);
  EXPECT_EQ(0, g_released_ids[1]);
}

TEST_F(MsgQueueTest, WorkerPostRefusesQuitAndProgressIds) {
  Recorder r;
  WorkerThread* w = worker_start(&r, record_and_release);
  QueuedMessage* progress = counted(msg_progress, 1);
  EXPECT_EQ(0, worker_post(w, progress));
  EXPECT_EQ(0, worker_post(w, nullptr));
  EXPECT_EQ(0, worker_post(nullptr, counted(msg_run_job, 2)) ? 1 : 0);
  worker_stop(w);
  EXPECT_TRUE(r.seen.empty());
  EXPECT_EQ(0, g_released_ids[1]);  // refused: still the caller's
  msg_release(progress);
}

TEST_F(MsgQueueTest, PostWithoutWorkerAndWithoutMainSinkReleasesTheMessage) {
  ASSERT_EQ(nullptr, msg_sink_main());
  EXPECT_EQ(0, post_message(nullptr, counted(msg_progress, 3)));
  EXPECT_EQ(1, g_released_ids[3]);
}

struct Dispatched {
  std::vector<uint32_t> ids;
  std::vector<uintptr_t> words;
};

void handle_main(void* user_data, QueuedMessage* message) {
  Dispatched* d = static_cast<Dispatched*>(user_data);
  d->ids.push_back(message->id);
  d->words.push_back(as_word_message(message)->word_a);
  msg_release(message);
}

TEST_F(MsgQueueTest, MainQueueDispatchesByIdAndReleasesUnhandledMessages) {
  MessageSink* main_sink = msg_sink_create(nullptr, dispatch_main_message, 1);
  ASSERT_NE(nullptr, main_sink);
  EXPECT_EQ(main_sink, msg_sink_create(nullptr, dispatch_main_message, 1));  // the one main sink
  EXPECT_EQ(nullptr, msg_sink_create(nullptr, nullptr, 0));
  Dispatched progress, done;
  ASSERT_EQ(1, msg_handler_register(msg_progress, &progress, handle_main));
  ASSERT_EQ(1, msg_handler_register(msg_job_done, &done, handle_main));
  EXPECT_EQ(0, msg_handler_register(msg_quit, &done, handle_main));  // never dispatched
  EXPECT_EQ(0, msg_handler_register(0, &done, handle_main));

  // Posted from another thread, as request runners do.
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        post_message(nullptr, counted(msg_progress, 1));
        post_message(nullptr, counted(msg_job_done, 2));
        post_message(nullptr, counted(204, 3));  // no handler registered
        post_message(nullptr, counted(msg_progress, 4));
        return 0;
      },
      nullptr, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  main_queue_drain();
  EXPECT_EQ((std::vector<uintptr_t>{1, 4}), progress.words);
  EXPECT_EQ((std::vector<uintptr_t>{2}), done.words);
  EXPECT_EQ(4, g_released);
  EXPECT_EQ(1, g_released_ids[3]);

  ASSERT_EQ(1, msg_handler_unregister(msg_progress));
  post_message(nullptr, counted(msg_progress, 5));
  main_queue_drain();
  EXPECT_EQ(2u, progress.words.size());
  EXPECT_EQ(1, g_released_ids[5]);
}

// The table holds the ids their owners register, any ids, as many as it has entries.
TEST_F(MsgQueueTest, HandlerTableTakesAnyIdsUpToItsSize) {
  MessageSink* main_sink = msg_sink_create(nullptr, dispatch_main_message, 1);
  Dispatched seen[kHandlerSlots + 1];
  for (uint32_t i = 0; i < kHandlerSlots; ++i) ASSERT_EQ(1, msg_handler_register(300 + i, &seen[i], handle_main));
  EXPECT_EQ(0, msg_handler_register(400, &seen[kHandlerSlots], handle_main));  // full
  EXPECT_EQ(1, msg_handler_register(300, &seen[kHandlerSlots], handle_main));  // replaced
  ASSERT_EQ(1, msg_handler_unregister(301));
  EXPECT_EQ(1, msg_handler_register(400, &seen[1], handle_main));  // a free entry again
  post_message(nullptr, counted(300, 10));
  post_message(nullptr, counted(400, 11));
  post_message(nullptr, counted(301, 12));
  main_queue_drain();
  EXPECT_EQ((std::vector<uintptr_t>{10}), seen[kHandlerSlots].words);
  EXPECT_EQ((std::vector<uintptr_t>{11}), seen[1].words);
  EXPECT_TRUE(seen[0].words.empty());
  EXPECT_EQ(1, g_released_ids[12]);
  msg_sink_destroy(main_sink);
  msg_handler_table_free();
}

TEST_F(MsgQueueTest, MainSinkDestroyReleasesWaitingMessages) {
  MessageSink* main_sink = msg_sink_create(nullptr, dispatch_main_message, 1);
  post_message(nullptr, counted(msg_job_done, 9));
  msg_sink_destroy(main_sink);
  EXPECT_EQ(nullptr, msg_sink_main());
  EXPECT_EQ(1, g_released_ids[9]);
}

}  // namespace
