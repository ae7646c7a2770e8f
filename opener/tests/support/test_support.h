// Helpers shared by the opener's Google Test programs (they run under Wine, see README.md).
#pragma once

#include <windows.h>

#include <string>

namespace opener_test {

// "/a/b" on the Linux host <-> "Z:\a\b" in the test program.
std::string host_to_windows_path(const std::string& host_path);
std::string windows_to_host_path(const std::string& windows_path);

// New empty directory under the build's test-run folder; returns its Windows path.
std::string make_test_dir(const char* name);

std::string read_file(const std::string& windows_path);
bool write_file(const std::string& windows_path, const std::string& content);
bool file_exists(const std::string& windows_path);

// Runs a /bin/sh command line on the Linux host and waits for it (at most timeout_ms).
// Returns its exit status, or -1 when it could not be started or did not finish in time.
// Output goes to the files the command redirects to; nothing is captured.
int run_host_command(const std::string& shell_command, DWORD timeout_ms = 60000);
// Starts a /bin/sh command line on the Linux host without waiting for it.
bool start_host_command(const std::string& shell_command);
// Host path of a pid file for a host server a test starts, in the Wine run's state folder
// (OPENER_WINE_STATE_DIR, set by wine-run.sh), whose cleanup ends what is still running.
std::string host_pid_file(const std::string& name);
// Single-quotes a text for /bin/sh.
std::string shell_quote(const std::string& text);

// Starts a loopback server command on the host that writes its port, then a line break, to
// "<windows_dir>\port" once it listens. Returns that port, or 0 when it did not come up in 10 s.
int start_port_file_server(const std::string& shell_command, const std::string& windows_dir);
// Sends the server's stop request and waits (at most 5 s) until its port file is gone.
void stop_port_file_server(const std::string& stop_url, const std::string& windows_dir);

// The scripted loopback HTTP server of tools/opener-doubles/http_server (see its README).
class TestHttpServer {
 public:
  TestHttpServer() = default;
  ~TestHttpServer() { Stop(); }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Starts the server on a free 127.0.0.1 port and waits until it listens. With a root
  // folder, GET /files/<name> serves the files in it (Range "bytes=N-" gives 206).
  bool Start(const std::string& root_windows_dir = std::string());
  // Asks it to exit and waits until the port is closed.
  void Stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path_and_query
  std::string Url(const std::string& path_and_query) const;
  // Requests the server saw, one JSON line each {method, path, headers, body}, oldest first.
  std::string RequestLog() const;

 private:
  int port_ = 0;
  std::string dir_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int closed_loopback_port();

// Signers of the code-signing fixture (test CA + one leaf certificate each).
enum class TestSigner {
  kMaker,        // subject CN = the configured signer name (kOpenerSignerName)
  kMakerLonger,  // the signer name followed by " Extra"
  kOther,        // "Other Software Vendor Ltd"
  kMicrosoft,    // "Microsoft Corporation"
};

// Signs input into output with osslsigncode (Authenticode); true on success.
bool sign_test_file(const std::string& input_windows_path, const std::string& output_windows_path, TestSigner signer);

// Full Windows path of the running test program.
std::string self_path();

// What another process of the user can do to a file at one moment (each attempt undone at
// once when it succeeds): open it for writing, delete it, rename it, and read it.
struct SwapAttempt {
  bool tried = false;
  DWORD write_error = 0;  // 0: it could be opened for writing
  bool deleted = false;
  bool renamed = false;
  bool readable = false;
};
SwapAttempt try_to_swap(const std::string& windows_path);

}  // namespace opener_test
