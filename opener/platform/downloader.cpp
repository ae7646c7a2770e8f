// Download manager. Runs on the UI thread; the transfers themselves run on
// the manager's request runner and come back through the main queue.
#include "platform/downloader.h"

#include <windows.h>

#include "platform/system_probes.h"
#include "platform/trust_checks.h"
#include "platform/byte_buffer.h"
#include "platform/http_request.h"
#include "platform/log.h"
#include "platform/msg_queue.h"

namespace {

// The single manager, set at the end of downloader_init and cleared by downloader_uninit. The
// message handlers read it instead of their user data, so a message arriving after teardown finds
// null.
Downloader* g_downloader = nullptr;

// Share of the overall progress by job number; slot 0 is unused because jobs count from 1. Each
// row must add up to 100: 8 + 92, and 7 + 61 + 32.
constexpr int kWeightsWithoutRuntime[kJobCount + 1] = {0, 8, 92, 0};
constexpr int kWeightsWithRuntime[kJobCount + 1] = {0, 7, 61, 32};

// Used for the caller's buffers as well as the manager's own copies; missing ones are allowed.
void free_inputs(ByteBuffer* a, ByteBuffer* b, ByteBuffer* c, ByteBuffer* d) {
  buffer_free(a);
  buffer_free(b);
  buffer_free(c);
  buffer_free(d);
}

void observe(const Downloader* d, int code) {
  if (d->observer) d->observer(code);
}

void log_job_done(const Downloader* d, uint32_t index, const HttpResponse* response) {
  ByteBuffer* line = buffer_new(1024);
  if (!line) return;
  int has_body = response && buffer_has_text(response->body);
  buffer_append_text(line, "[handle_download_job_done] Index: ");
  buffer_append_uint(line, index);
  buffer_append_text(line, " Curr index: ");
  buffer_append_int(line, d->current_job);
  buffer_append_text(line, " StatusCode: ");
  buffer_append_uint(line, response ? response->status_code : 0);
  buffer_append_text(line, " Error: ");
  buffer_append_uint(line, response ? response->error_code : 0);
  buffer_append_text(line, has_body ? " Response: " : " Response is Empty. ");
  log_write(line);
  buffer_free(line);
  if (has_body) log_write(response->body);
}

// State, observer and done callback for the end of a run. The done callback
// may tear the manager down, so nothing touches it afterwards.
void downloader_finish(Downloader* d, uint32_t code) {
  // Set before the callbacks run, so a done routine that calls downloader_retry already finds the
  // failed state.
  d->state = code == 0 ? kDownloaderFinished : kDownloaderFailed;
  observe(d, code == 0 ? kDownloaderObserveFinished : kDownloaderObserveFailed);
  if (d->done) d->done(d->user_data, code);
}

const ByteBuffer* job_source(const Downloader* d, int index) {
  switch (index) {
    case kJobInstaller: return d->installer_url;
    case kJobPackage: return d->msi_url;
    case kJobRuntime: return d->vc_url;
    default: return nullptr;
  }
}

// Creates the request of one job; 0 (1101 or 1102) when it cannot.
uint32_t downloader_add_job(Downloader* d, int index) {
  const ByteBuffer* source = job_source(d, index);
  // buffer_copy turns a missing source into an empty buffer, so the text has to be tested here for
  // a missing address to count as an error.
  ByteBuffer* url = buffer_has_text(source) ? buffer_copy(source) : nullptr;
  ByteBuffer* path = buffer_copy(d->local_folder);
  // The name is joined directly to the folder, so one of the two must supply the separator.
  if (!url || !path || !buffer_append_text(path, d->files->job[index].name)) {
    buffer_free(url);
    buffer_free(path);
    return kDownloadErrorBuild;
  }
  HttpRequest* request = request_new();
  if (!request) {
    buffer_free(url);
    buffer_free(path);
    return kDownloadErrorRequest;
  }
  request->id = static_cast<uint32_t>(index);
  // From here the request holds url and path, which is why they are no longer freed in this
  // function.
  request->url = url;
  request->to_file = 1;
  request->local_path = path;
  // A new run replaces the request of an earlier one. This relies on no transfer using the old
  // one, which is why downloader_run returns early while running.
  request_free(d->job_request[index]);
  d->job_request[index] = request;
  return 0;
}

int downloader_post_job(Downloader* d, int index) {
  if (index < 1 || index > kJobCount || !d->job_request[index]) return 0;
  HttpRequest* request = d->job_request[index];
  QueuedMessage* message = word_message_new(msg_run_job, request->id, reinterpret_cast<uintptr_t>(request));
  if (!message) return 0;
  // A post that fails has already released the message.
  return runner_post(d->runner, message);
}

int downloader_verify_file(const Downloader* d, int index) {
  const HttpRequest* request = d->job_request[index];
  const DownloadFile& file = d->files->job[index];
  // Answers 1 when there is nothing to check: the file is not marked for verification, or the job
  // has no request or no file on disk.
  if (!file.verified || !request || !request->to_file || !buffer_has_text(request->local_path)) return 1;
  // buffer_cstr writes into the buffer and may move it, so it gets a copy. If the copy fails, the
  // check fails too.
  ByteBuffer* path = buffer_copy(request->local_path);
  int ok = path && verify_file_signature(buffer_cstr(path), file.signer);
  buffer_free(path);
  return ok;
}

// Makes `index` the current job and posts it; a failed post ends the run.
void downloader_start_job(Downloader* d, int index) {
  d->current_job = index;
  // downloader_finish may lead to the manager being torn down, so callers must not touch it after
  // this call.
  if (!downloader_post_job(d, index)) downloader_finish(d, kDownloadErrorPost);
}

void downloader_complete(Downloader* d) {
  buffer_free(d->result_path);
  // The result is the installer's file, whichever job finished last.
  d->result_path = buffer_copy(d->job_request[kJobInstaller]->local_path);
  downloader_finish(d, d->result_path ? 0u : uint32_t{kDownloadErrorBuild});
}

}  // namespace

Downloader* downloader_instance(void) { return g_downloader; }

int downloader_overall_percent(int job, int percent, int vc_needed) {
  if (job < 1 || job > kJobCount) return percent;
  const int* weights = vc_needed ? kWeightsWithRuntime : kWeightsWithoutRuntime;
  int overall = 0;
  for (int i = 1; i < job; ++i) overall += weights[i];
  // Adds the full weight of the earlier jobs to a share of the current one. Job 2 at 50 percent
  // gives 7 + 50 * 61 / 100 = 37 with the runtime and 8 + 46 = 54 without it.
  return overall + percent * weights[job] / 100;
}

int downloader_init(const DownloadFiles* files, ByteBuffer* installer_url, ByteBuffer* msi_url, void* user_data,
                    DownloaderProgressRoutine progress, DownloaderDoneRoutine done, DownloaderStateObserver observer,
                    ByteBuffer* local_folder, ByteBuffer* vc_url) {
  if (!files || !buffer_has_text(installer_url) || !buffer_has_text(msi_url) || !buffer_has_text(local_folder)) {
    log_write_text("[downloader_init] Error! parameters incorrect!");
    free_inputs(installer_url, msi_url, local_folder, vc_url);
    return 0;
  }
  if (g_downloader) {
    log_write_text("[downloader_init] Warning! init again!");
    downloader_uninit();
  }
  auto* d = static_cast<Downloader*>(heap_alloc_zero(sizeof(Downloader)));
  if (d) {
    d->installer_url = buffer_copy(installer_url);
    d->msi_url = buffer_copy(msi_url);
    d->local_folder = buffer_copy(local_folder);
    d->vc_url = vc_url ? buffer_copy(vc_url) : buffer_new(0);
    if (!d->installer_url || !d->msi_url || !d->local_folder || !d->vc_url) {
      free_inputs(d->installer_url, d->msi_url, d->local_folder, d->vc_url);
      heap_free(d);
      d = nullptr;
    }
  }
  free_inputs(installer_url, msi_url, local_folder, vc_url);
  if (!d) {
    log_write_text("[downloader_init] Error! Failed to alloc object!");
    return 0;
  }
  d->files = files;
  d->user_data = user_data;
  d->progress = progress;
  d->done = done;
  d->observer = observer;
  d->state = kDownloaderSetUp;
  d->runner = runner_create(nullptr);
  if (!d->runner) {
    log_write_text("[downloader_init] Error! Failed to init worker thread!");
    free_inputs(d->installer_url, d->msi_url, d->local_folder, d->vc_url);
    heap_free(d);
    return 0;
  }
  g_downloader = d;
  msg_handler_register(msg_job_done, d, downloader_callback);
  msg_handler_register(msg_progress, d, downloader_callback);
  return 1;
}

int downloader_run(void) {
  Downloader* d = g_downloader;
  if (!d) return 0;
  log_write_text_int("[downloader_run] State:", d->state);
  // A running set of jobs is never rebuilt under the runner's feet.
  if (d->state == kDownloaderRunning) return 1;
  d->vc_needed = !is_vc90_runtime_installed();
  // The requests for all jobs are built before the first is posted, so one that cannot be built
  // stops the run before any transfer starts.
  uint32_t error = downloader_add_job(d, kJobInstaller);
  if (!error) error = downloader_add_job(d, kJobPackage);
  if (!error && d->vc_needed) error = downloader_add_job(d, kJobRuntime);
  if (!error && !downloader_post_job(d, kJobInstaller)) error = kDownloadErrorPost;
  if (error) {
    // Returned to the caller, which decides what follows; the done routine is not called.
    d->state = kDownloaderFailed;
    observe(d, kDownloaderObserveFailed);
    log_write_text_uint("[downloader_run] Fail to start, error: ", error);
    return 0;
  }
  observe(d, kDownloaderObserveStarted);
  // Results come back through the main queue, so the job posted above is not handled before the
  // state and current job are set, provided the observer does not pump messages itself.
  d->state = kDownloaderRunning;
  d->current_job = kJobInstaller;
  return 1;
}

void downloader_callback(void* /*user_data*/, QueuedMessage* message) {
  if (!message) return;
  WordMessage* words = as_word_message(message);
  if (message->id == msg_progress) {
    downloader_on_progress(static_cast<uint32_t>(words->word_a), static_cast<int>(words->word_b));
  } else if (message->id == msg_job_done) {
    handle_download_job_done(static_cast<uint32_t>(words->word_a), job_done_take_response(message));
  }
  msg_release(message);
}

void downloader_on_progress(uint32_t job, int percent) {
  Downloader* d = g_downloader;
  if (!d || !d->progress || d->cancelled) return;
  d->progress(d->user_data, downloader_overall_percent(static_cast<int>(job), percent, d->vc_needed));
  observe(d, kDownloaderObserveProgress);
}

void handle_download_job_done(uint32_t index, HttpResponse* response) {
  Downloader* d = g_downloader;
  if (!d) {
    response_free(response);
    return;
  }
  log_job_done(d, index, response);
  // A late result (another job, or anything after a cancel) is dropped.
  if (d->cancelled || d->state != kDownloaderRunning || index != static_cast<uint32_t>(d->current_job) || index < 1 ||
      index > static_cast<uint32_t>(kJobCount)) {
    response_free(response);
    return;
  }
  response_free(d->job_response[index]);
  d->job_response[index] = response;
  // No response record at all: the body could not be taken in.
  uint32_t error = response ? response->error_code : kHttpErrorRead;
  if (error != 0) {
    downloader_finish(d, error);
    return;
  }
  if (!downloader_verify_file(d, static_cast<int>(index))) {
    log_write_text("check download file digital signatute fail");
    // A file that failed its check is not left where a later step or run could take it.
    DeleteFileA(buffer_cstr(d->job_request[index]->local_path));
    downloader_finish(d, kDownloadErrorSignature);
    return;
  }
  if (index == kJobInstaller) {
    downloader_start_job(d, kJobPackage);
  } else if (index == kJobPackage && d->job_request[kJobRuntime]) {
    downloader_start_job(d, kJobRuntime);
  } else {
    downloader_complete(d);
  }
}

int downloader_retry(void) {
  Downloader* d = g_downloader;
  if (!d) {
    log_write_text("[downloader_retry] Error Please init first.");
    return 0;
  }
  log_write_text_int("[downloader_retry] State:", d->state);
  if (d->state != kDownloaderFailed) return 0;
  if (!downloader_post_job(d, d->current_job)) {
    log_write_text_int("[downloader_retry] Failed to post job to worker for index:", d->current_job);
    return 0;
  }
  d->state = kDownloaderRunning;
  return 1;
}

int downloader_cancel(void) {
  Downloader* d = g_downloader;
  if (!d) return 0;
  log_write_text_int("[downloader_cancel] State:", d->state);
  if (d->state == kDownloaderRunning) {
    runner_cancel(d->runner, static_cast<uint32_t>(d->current_job));
    // The state stays at running, so later results and progress are dropped and neither
    // downloader_run nor downloader_retry starts anything again; that takes a new downloader_init.
    // The done routine is not called from here.
    d->cancelled = 1;
  }
  return 1;
}

int downloader_get_result(ByteBuffer** result_path, int* vc_needed) {
  Downloader* d = g_downloader;
  if (!d) return 0;
  // The path is lent, not copied: the manager frees it on teardown or when a later run completes.
  // It is null until a run has completed.
  if (result_path) *result_path = d->result_path;
  if (vc_needed) *vc_needed = d->vc_needed;
  return 1;
}

void downloader_uninit(void) {
  Downloader* d = g_downloader;
  if (!d) return;
  // The handlers and the global go first, so a message still queued can no longer reach a manager
  // that is being dismantled.
  msg_handler_unregister(msg_job_done);
  msg_handler_unregister(msg_progress);
  g_downloader = nullptr;
  // A runner thread that had to be killed may have been inside one of the job requests:
  // the manager is then left as it is.
  if (!runner_destroy(d->runner)) return;
  free_inputs(d->installer_url, d->msi_url, d->local_folder, d->vc_url);
  buffer_free(d->result_path);
  // Released only once the runner has ended, because the messages posted to it point straight at
  // these requests.
  for (int i = 1; i <= kJobCount; ++i) {
    request_free(d->job_request[i]);
    response_free(d->job_response[i]);
  }
  heap_free(d);
}
