// Download manager: fetches the client installer files one after another on
// its own request runner, verifies executables on arrival, maps per-file
// percentages to one overall percentage, and reports success or an error code.
// Every routine runs on the UI thread; results arrive through the main queue.
#pragma once

#include <stdint.h>

struct ByteBuffer;
struct HttpRequest;
struct HttpResponse;
struct QueuedMessage;
struct RequestRunner;

typedef void (*DownloaderProgressRoutine)(void* user_data, int percent);
// code 0 means success; the result is not used.
typedef int (*DownloaderDoneRoutine)(void* user_data, uint32_t code);
typedef void (*DownloaderStateObserver)(int state_code);

enum : int {
  kDownloaderSetUp = 0,
  kDownloaderRunning = 1,
  kDownloaderFinished = 10,
  kDownloaderFailed = 15,
};

// State observer codes.
enum : int {
  kDownloaderObserveStarted = 5,
  kDownloaderObserveProgress = 6,
  kDownloaderObserveFailed = 7,
  kDownloaderObserveFinished = 8,
};

// Error codes of the download manager (besides 1001..1011 of a response).
enum : uint32_t {
  kDownloadErrorBuild = 1101,
  kDownloadErrorRequest = 1102,
  kDownloadErrorPost = 1103,
  kDownloadErrorSignature = 1105,
};

enum : int {
  kJobInstaller = 1,  // the installer program
  kJobPackage = 2,    // the package
  kJobRuntime = 3,    // the runtime package, only when the VC90 runtime is missing
  kJobCount = 3,
};

// One file of a run: its name in the local folder, and whether it is checked on arrival with
// verify_file_signature against `signer` (none: the maker's signer name).
struct DownloadFile {
  const char* name;
  bool verified;
  const char* signer;
};

// What the download manager fetches, given by the step that uses it (and outliving the run):
// job 1 the installer program, job 2 the package, job 3 the runtime package.
struct DownloadFiles {
  DownloadFile job[kJobCount + 1];  // index 1..3
};

struct Downloader {
  const DownloadFiles* files;
  void* user_data;
  DownloaderProgressRoutine progress;
  DownloaderDoneRoutine done;
  DownloaderStateObserver observer;
  ByteBuffer* installer_url;
  ByteBuffer* msi_url;
  ByteBuffer* local_folder;  // ends with a backslash
  ByteBuffer* vc_url;        // may be empty
  int vc_needed;
  ByteBuffer* result_path;
  int state;
  int current_job;                            // 0 before the first
  HttpRequest* job_request[kJobCount + 1];    // index 1..3
  HttpResponse* job_response[kJobCount + 1];  // index 1..3
  RequestRunner* runner;
  int cancelled;  // set by downloader_cancel: every later result is dropped
};

// Takes the four buffers and frees them on every path (keeps copies). `files` names the files.
int downloader_init(const DownloadFiles* files, ByteBuffer* installer_url, ByteBuffer* msi_url, void* user_data,
                    DownloaderProgressRoutine progress, DownloaderDoneRoutine done, DownloaderStateObserver observer,
                    ByteBuffer* local_folder, ByteBuffer* vc_url);
// Builds the jobs and posts the first. 1 when it runs; 0 when it is not set up or could not
// start (a job's address or path cannot be built, its request made or posted): that failure is
// returned, not reported through the done routine, and the run stays failed (state 15).
int downloader_run(void);
int downloader_retry(void);
int downloader_cancel(void);
// The path stays owned by the download manager.
int downloader_get_result(ByteBuffer** result_path, int* vc_needed);
void downloader_uninit(void);

// Takes the response.
void handle_download_job_done(uint32_t index, HttpResponse* response);
void downloader_on_progress(uint32_t job, int percent);
// Main-queue handler for 200 and 202 (user data: the download manager).
void downloader_callback(void* user_data, QueuedMessage* msg);

// Weights of the overall percentage: earlier jobs' weights plus
// percent * weight / 100. A job outside 1..3 passes the percent through.
int downloader_overall_percent(int job, int percent, int vc_needed);

// The process-wide download manager, or none.
Downloader* downloader_instance(void);
