// Test-side handle of the meeting-service double (meeting_service.py), for the
// opener's Google Test programs under Wine: starts it on the Linux host,
// changes its failure modes and reads the requests it saw.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct ByteBuffer;
struct ExchangeEvents;

namespace opener_test {

// A new heap ByteBuffer holding the bytes of `text` (none for an empty text
// when `none_for_empty`).
ByteBuffer* new_buffer(const std::string& text, bool none_for_empty = false);
// The bytes of a buffer ("" for none).
std::string buffer_text(const ByteBuffer* buffer);
// Creates the main sink once (dispatch_main_message), so that results reach
// the handler table.
void ensure_main_sink();
// Opens the opener's log in a new test folder (once per program) and creates
// the main sink; returns the folder.
std::string open_test_log_and_main_sink(const char* name);
// The log file's text in a folder given to open_test_log_and_main_sink.
std::string test_log_text(const std::string& folder);
// The exchange's message ids in the test programs.
inline constexpr uint32_t kTestLaunchRequest = 205;
inline constexpr uint32_t kTestLaunchResult = 206;
// Refreshes the program file's time (freshness rule) and runs init_mpi_module with `events`
// and the test message ids.
bool init_mpi_module_for_test(const ExchangeEvents* events = nullptr);
// Drains the main queue every 10 ms until `done` holds or the time is up.
bool pump_main_queue_until(const std::function<bool()>& done, DWORD timeout_ms = 15000);
// Drains the main queue for `ms` milliseconds.
void pump_main_queue_for(DWORD ms);

struct MeetingServiceOptions {
  std::string domain;               // domain= of the signed header (empty: the development domain)
  std::string key = "development";  // test key pair that signs: development, production, government
  std::string path = "/j";          // path= of the signed header
  std::string files_dir;            // Windows path of the folder served at /files/
  std::vector<std::string> fail;    // failure modes, "mode" or "mode:count"
  std::string wc;                   // web-client link (wc=)
  std::string payload;              // payload (empty: the default payload)
  bool no_payload = false;
  bool with_x64 = false;
  bool with_arm64 = false;
  int slow_rate = 0;  // bytes per second of slow-download (0: default)
};

class MeetingServiceDouble {
 public:
  MeetingServiceDouble() = default;
  ~MeetingServiceDouble() { Stop(); }
  MeetingServiceDouble(const MeetingServiceDouble&) = delete;
  MeetingServiceDouble& operator=(const MeetingServiceDouble&) = delete;

  // Starts the double on a free 127.0.0.1 port and waits until it listens.
  bool Start(const MeetingServiceOptions& options);
  void Stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>/": the base address of the service.
  std::string BaseUrl() const;
  // POSTs a body to /_control ("fail=<mode>[:<count>]", "reset", settings);
  // true on 200.
  bool Control(const std::string& body);
  // Back to the start state, then the settings of `options` (all but the
  // port); the request log starts afresh.
  bool Configure(const MeetingServiceOptions& options);
  // One line per request since the start or the last Configure, oldest
  // first: "METHOD path | content type | body".
  std::string RequestLog() const;
  // Number of requests whose line starts with `prefix` (e.g. "GET /files/Quon.msi").
  int CountRequests(const std::string& prefix) const;

 private:
  int port_ = 0;
  std::string dir_;
  size_t log_offset_ = 0;
};

// The private key file of a test key pair, as the Linux host sees it.
std::string test_private_key(const std::string& name);
// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~.
std::string url_encode(const std::string& text);

}  // namespace opener_test
