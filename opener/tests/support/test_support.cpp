#include <winsock2.h>

#include "support/test_support.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "opener_test_config.h"

namespace opener_test {

namespace {

std::atomic<unsigned> g_serial{0};

std::string unique_name(const char* stem) {
  char name[128];
  snprintf(name, sizeof name, "%s-%lu-%lu-%u", stem, GetCurrentProcessId(), GetTickCount(), g_serial.fetch_add(1));
  return name;
}

bool make_dirs(const std::string& windows_path) {
  for (size_t i = 3; i <= windows_path.size(); ++i) {
    if (i == windows_path.size() || windows_path[i] == '\\') {
      std::string part = windows_path.substr(0, i);
      if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
  }
  return true;
}

// Wine runs a Linux program when CreateProcess is given one; no process handle comes back
// that can be waited on, so completion is signalled through a marker file.
bool spawn_host(const std::string& command_line) {
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::string line = command_line;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

std::string host_to_windows_path(const std::string& host_path) {
  std::string out = "Z:" + host_path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string windows_to_host_path(const std::string& windows_path) {
  std::string out = windows_path;
  if (out.size() >= 2 && (out[0] == 'Z' || out[0] == 'z') && out[1] == ':') out = out.substr(2);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string make_test_dir(const char* name) {
  // Wine reuses small process ids from run to run: the directory must be new, not found.
  std::string base = host_to_windows_path(kTestRunDirHost);
  make_dirs(base);
  for (;;) {
    std::string dir = base + "\\" + unique_name(name);
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return dir;
  }
}

std::string read_file(const std::string& windows_path) {
  std::ifstream in(windows_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool write_file(const std::string& windows_path, const std::string& content) {
  std::ofstream out(windows_path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

bool file_exists(const std::string& windows_path) {
  return GetFileAttributesA(windows_path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

SwapAttempt try_to_swap(const std::string& windows_path) {
  SwapAttempt seen;
  seen.tried = true;
  const char* path = windows_path.c_str();
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE writer = CreateFileA(path, GENERIC_WRITE, all, nullptr, OPEN_EXISTING, 0, nullptr);
  seen.write_error = writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  const std::string kept = windows_path + ".kept";
  // A delete is undone from the copy kept beforehand.
  CopyFileA(path, kept.c_str(), FALSE);
  seen.deleted = DeleteFileA(path) != 0;
  if (seen.deleted) MoveFileA(kept.c_str(), path);
  DeleteFileA(kept.c_str());
  const std::string moved = windows_path + ".moved";
  seen.renamed = MoveFileA(path, moved.c_str()) != 0;
  if (seen.renamed) MoveFileA(moved.c_str(), path);
  HANDLE reader = CreateFileA(path, GENERIC_READ, all, nullptr, OPEN_EXISTING, 0, nullptr);
  seen.readable = reader != INVALID_HANDLE_VALUE;
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  return seen;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool start_host_command(const std::string& shell_command) {
  std::string dir = make_test_dir("host-cmd");
  std::string script = dir + "\\run.sh";
  if (!write_file(script, shell_command + "\n")) return false;
  return spawn_host("/bin/sh " + windows_to_host_path(script));
}

int run_host_command(const std::string& shell_command, DWORD timeout_ms) {
  std::string dir = make_test_dir("host-cmd");
  std::string script = dir + "\\run.sh";
  std::string marker = dir + "\\status";
  std::string host_marker = windows_to_host_path(marker);
  std::string body = "( " + shell_command + " )\necho $? > " + shell_quote(host_marker + ".tmp") + " && mv " +
                     shell_quote(host_marker + ".tmp") + " " + shell_quote(host_marker) + "\n";
  if (!write_file(script, body)) return -1;
  if (!spawn_host("/bin/sh " + windows_to_host_path(script))) return -1;
  for (DWORD waited = 0; waited <= timeout_ms; waited += 20) {
    if (file_exists(marker)) return atoi(read_file(marker).c_str());
    Sleep(20);
  }
  return -1;
}

int closed_loopback_port() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int port = 0;
  if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    int len = sizeof addr;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
  }
  if (s != INVALID_SOCKET) closesocket(s);
  return port;
}

int start_port_file_server(const std::string& shell_command, const std::string& windows_dir) {
  if (!start_host_command(shell_command)) return 0;
  for (int i = 0; i < 500; ++i) {
    std::string text = read_file(windows_dir + "\\port");
    if (!text.empty() && text.back() == '\n') {
      int port = atoi(text.c_str());
      return port > 0 ? port : 0;
    }
    Sleep(20);
  }
  return 0;
}

void stop_port_file_server(const std::string& stop_url, const std::string& windows_dir) {
  // The stop request makes the server exit after answering; the port file goes away then.
  run_host_command("curl -s -o /dev/null " + shell_quote(stop_url), 10000);
  for (int i = 0; i < 250 && file_exists(windows_dir + "\\port"); ++i) Sleep(20);
}

std::string host_pid_file(const std::string& name) {
  char state[1024] = {};
  DWORD n = GetEnvironmentVariableA("OPENER_WINE_STATE_DIR", state, sizeof state);
  std::string dir = n > 0 && n < sizeof state ? std::string(state, n) : std::string(kWineStateDirHost);
  CreateDirectoryA(host_to_windows_path(dir + "/pids").c_str(), nullptr);
  return dir + "/pids/" + name + ".pid";
}

bool TestHttpServer::Start(const std::string& root_windows_dir) {
  Stop();
  dir_ = make_test_dir("http-server");
  std::string host_dir = windows_to_host_path(dir_);
  std::string script = std::string(kDoublesDirHost) + "/http_server/http_server.py";
  std::string pid_file = host_pid_file(unique_name("http"));
  std::string root =
      root_windows_dir.empty() ? std::string() : " --root " + shell_quote(windows_to_host_path(root_windows_dir));
  std::string cmd = "exec /usr/bin/python3 " + shell_quote(script) + " --port-file " + shell_quote(host_dir + "/port") +
                    " --pid-file " + shell_quote(pid_file) + " --log-file " + shell_quote(host_dir + "/requests") +
                    root + " >" + shell_quote(host_dir + "/server.out") + " 2>&1";
  port_ = start_port_file_server(cmd, dir_);
  return port_ > 0;
}

void TestHttpServer::Stop() {
  if (port_ == 0) return;
  stop_port_file_server(Url("/__control/stop"), dir_);
  port_ = 0;
}

std::string TestHttpServer::Url(const std::string& path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

std::string TestHttpServer::RequestLog() const { return read_file(dir_ + "\\requests"); }

bool sign_test_file(const std::string& input_windows_path, const std::string& output_windows_path, TestSigner signer) {
  const char* leaf = "maker";
  switch (signer) {
    case TestSigner::kMaker: leaf = "maker"; break;
    case TestSigner::kMakerLonger: leaf = "maker-longer"; break;
    case TestSigner::kOther: leaf = "other"; break;
    case TestSigner::kMicrosoft: leaf = "microsoft"; break;
  }
  std::string script = std::string(kSourceDirHost) + "/tests/support/sign-file.sh";
  std::string cmd = shell_quote(script) + " " + shell_quote(kSigningDirHost) + " " + leaf + " " +
                    shell_quote(windows_to_host_path(input_windows_path)) + " " +
                    shell_quote(windows_to_host_path(output_windows_path)) + " >/dev/null 2>&1";
  return run_host_command(cmd) == 0 && file_exists(output_windows_path);
}

std::string self_path() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}

}  // namespace opener_test
