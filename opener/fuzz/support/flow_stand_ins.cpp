// Stand-ins for what the join flow calls outside the fuzzed units (progress window, message
// queues, downloader, self removal): the fuzz targets never start the flow, so its context
// stays empty and none of these is reached on the fuzzed paths. Each aborts when reached.
#include "platform/downloader.h"
#include "platform/msg_queue.h"
#include "steps/self_removal.h"
#include "ui/controls.h"
#include "ui/progress_window.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void not_reached(const char* routine) {
  fprintf(stderr, "%s reached: the fuzzed path left the units under test\n", routine);
  abort();
}

}  // namespace

// The message queues and threads: the fuzzed paths post and take nothing.
MessageSink* msg_sink_main() { not_reached("msg_sink_main"); }
int post_message(WorkerThread*, QueuedMessage*) { not_reached("post_message"); }
void msg_release(QueuedMessage*) { not_reached("msg_release"); }
QueuedMessage* word_message_new(uint32_t, uintptr_t, uintptr_t) { not_reached("word_message_new"); }
int msg_handler_register(uint32_t, void*, MessageHandler) { not_reached("msg_handler_register"); }
int msg_handler_unregister(uint32_t) { not_reached("msg_handler_unregister"); }
WorkerThread* worker_start(void*, MessageHandler) { not_reached("worker_start"); }
int worker_stop(WorkerThread*) { not_reached("worker_stop"); }
int worker_post(WorkerThread*, QueuedMessage*) { not_reached("worker_post"); }
void msg_handler_table_free() { not_reached("msg_handler_table_free"); }

// The progress window: there is none without a started flow.
UiHandle* ui_create(void*, UiButtonCallback) { not_reached("ui_create"); }
void ui_destroy(UiHandle*) { not_reached("ui_destroy"); }
int ui_show(UiHandle*) { not_reached("ui_show"); }
void ui_activate_existing() { not_reached("ui_activate_existing"); }
int ui_set_progress(UiHandle*, int, int) { not_reached("ui_set_progress"); }
int ui_set_state(UiHandle*, int, UiPanelFlags, const ErrorInfo*) { not_reached("ui_set_state"); }
int ui_get_flags(UiHandle*, UiPanelFlags*, uint32_t*) { not_reached("ui_get_flags"); }
HWND grab_focus_window() { not_reached("grab_focus_window"); }
void destroy_window_if_valid(HWND) { not_reached("destroy_window_if_valid"); }

// The installer download and the removal of the opener after the join.
int downloader_init(const DownloadFiles*, ByteBuffer*, ByteBuffer*, void*, DownloaderProgressRoutine,
                    DownloaderDoneRoutine, DownloaderStateObserver, ByteBuffer*, ByteBuffer*) {
  not_reached("downloader_init");
}
int downloader_run() { not_reached("downloader_run"); }
int downloader_retry() { not_reached("downloader_retry"); }
int downloader_cancel() { not_reached("downloader_cancel"); }
int downloader_get_result(ByteBuffer**, int*) { not_reached("downloader_get_result"); }
void downloader_uninit() { not_reached("downloader_uninit"); }
void spawn_self_removal() { not_reached("spawn_self_removal"); }
