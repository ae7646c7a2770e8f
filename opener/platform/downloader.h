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
  kJobInstaller = 1,  // "Installer.exe"
  kJobPackage = 2,    // "Quon.msi"
  kJobRuntime = 3,    // "vcredist_x86.exe"
  kJobCount = 3,
};

struct Downloader {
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
  int current_job;  // 0 before the first
  HttpRequest* job_request[kJobCount + 1];    // index 1..3
  HttpResponse* job_response[kJobCount + 1];  // index 1..3
  RequestRunner* runner;
  int cancelled;  // set by downloader_cancel: every later result is dropped
};

// Takes the four buffers and frees them on every path (keeps copies).
int downloader_init(ByteBuffer* installer_url, ByteBuffer* msi_url,
                    void* user_data, DownloaderProgressRoutine progress,
                    DownloaderDoneRoutine done,
                    DownloaderStateObserver observer, ByteBuffer* local_folder,
                    ByteBuffer* vc_url);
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
