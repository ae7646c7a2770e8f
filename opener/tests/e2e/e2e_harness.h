// End-to-end harness: runs the real opener program (test build) under Wine against the
// meeting-service double on https://127.0.0.1/ and the fake installer and client, and reads
// the opener's windows from outside through real window messages.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <opener_settings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "opener_test_config.h"
#include "support/test_support.h"

namespace e2e {

using opener_test::file_exists;
using opener_test::host_to_windows_path;
using opener_test::make_test_dir;
using opener_test::read_file;
using opener_test::run_host_command;
using opener_test::shell_quote;
using opener_test::windows_to_host_path;
using opener_test::write_file;

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::string binary(const char* name) { return host_to_windows_path(std::string(kBinaryDirHost) + "/" + name); }

inline std::string known_folder(int csidl) {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
  return path;
}

inline void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

inline void make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

// ---- TLS for https://127.0.0.1/ ------------------------------------------------------

// A self-signed certificate for 127.0.0.1, trusted through the prefix's Root store.
// Returns the host folder holding cert.pem and key.pem, or "" on failure.
inline std::string tls_material() {
  static std::string dir;
  if (!dir.empty()) return dir;
  std::string win_dir = make_test_dir("e2e-tls");
  std::string host = windows_to_host_path(win_dir);
  std::string cmd = "cd " + shell_quote(host) +
                    " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 3"
                    " -subj /CN=127.0.0.1 -addext 'subjectAltName=DNS:127.0.0.1,IP:127.0.0.1'"
                    " -addext 'basicConstraints=critical,CA:TRUE' >openssl.log 2>&1"
                    " && openssl x509 -in cert.pem -outform DER -out cert.der";
  if (run_host_command(cmd, 60000) != 0) return "";
  std::string der = read_file(win_dir + "\\cert.der");
  if (der.empty()) return "";
  for (DWORD where :
       {static_cast<DWORD>(CERT_SYSTEM_STORE_LOCAL_MACHINE), static_cast<DWORD>(CERT_SYSTEM_STORE_CURRENT_USER)}) {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, where, "Root");
    if (store == nullptr) continue;
    CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
  }
  dir = host;
  return dir;
}

// ---- the join link and the programs' images --------------------------------------------

// The join the scenarios ask the double for, and what the client is started with for it.
inline constexpr char kJoinPayload[] = "action=join&confno=4711&tk=e2e";

inline std::string join_link() {
  return std::string("zazerer://win.launch?h.domain=") + kOpenerDomainDevelopment + "&h.path=/j&" + kJoinPayload;
}

inline std::string client_argument() { return "\"--url=" + join_link() + "\""; }

// Offset of the COFF machine field in a PE image, or 0 when `image` is too short to hold one.
inline size_t pe_machine_offset(const std::string& image) {
  if (image.size() < 0x40) return 0;
  uint32_t pe = 0;
  memcpy(&pe, image.data() + 0x3c, 4);
  return size_t{pe} + 6 <= image.size() ? size_t{pe} + 4 : 0;
}

// ---- meeting-service double on port 443 -------------------------------------------------

struct ServiceOptions {
  std::string domain = kOpenerDomainDevelopment;
  std::string key = "development";
  std::string payload = kJoinPayload;
  std::string wc;
  std::string files_dir;  // Windows path
  std::vector<std::string> fail;
  int slow_rate = 0;
  int idle_exit = 120;  // seconds without a request before the double ends itself
};

class Service {
 public:
  ~Service() { Stop(); }
  bool Start(const ServiceOptions& o) {
    std::string tls = tls_material();
    if (tls.empty()) return false;
    dir_ = make_test_dir("e2e-service");
    std::string host_dir = windows_to_host_path(dir_);
    std::string script = std::string(kDoublesDirHost) + "/meeting_service/meeting_service.py";
    // Port 443 is shared by every build on this host: one double at a time holds it.
    std::string cmd = "exec flock -w 600 /tmp/opener-e2e-https.lock python3 " + shell_quote(script) + " --port 443" +
                      " --port-file " + shell_quote(host_dir + "/port") + " --pid-file " +
                      shell_quote(opener_test::host_pid_file("e2e-service")) + " --request-log " +
                      shell_quote(host_dir + "/requests") + " --idle-exit " + std::to_string(o.idle_exit) +
                      " --public-host 127.0.0.1" + " --tls-cert " + shell_quote(tls + "/cert.pem") + " --tls-key " +
                      shell_quote(tls + "/key.pem") + " --key " +
                      shell_quote(std::string(kTestKeyDirHost) + "/" + o.key + ".key.pem") + " --domain " +
                      shell_quote(o.domain) + " --payload " + shell_quote(o.payload);
    if (!o.files_dir.empty()) cmd += " --files " + shell_quote(windows_to_host_path(o.files_dir));
    if (!o.wc.empty()) cmd += " --wc " + shell_quote(o.wc);
    for (const std::string& f : o.fail) cmd += " --fail " + shell_quote(f);
    if (o.slow_rate > 0) cmd += " --slow-rate " + std::to_string(o.slow_rate);
    cmd += " >" + shell_quote(host_dir + "/server.out") + " 2>&1";
    // A double of an earlier scenario may still hold the port for a moment.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!opener_test::start_host_command(cmd)) return false;
      for (int i = 0; i < 30000; ++i) {  // up to 10 minutes behind another run
        std::string text = read_file(dir_ + "\\port");
        if (!text.empty() && text.back() == '\n') return (running_ = true);
        Sleep(20);
      }
      Sleep(500);
    }
    return false;
  }
  void Stop() {
    if (!running_) return;
    run_host_command("curl -sk -o /dev/null https://127.0.0.1/_control/stop", 10000);
    for (int i = 0; i < 250 && file_exists(dir_ + "\\port"); ++i) Sleep(20);
    running_ = false;
  }
  // POST /_control with an '&'-joined body ("reset" ends every stall); true when it answered.
  bool Control(const std::string& body) const {
    return run_host_command("curl -sfk -o /dev/null -d " + shell_quote(body) + " https://127.0.0.1/_control", 10000) ==
           0;
  }
  std::string RequestLog() const { return read_file(dir_ + "\\requests"); }
  int Count(const std::string& prefix) const {
    std::string log = RequestLog();
    int n = 0;
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      if (log.compare(at, prefix.size(), prefix) == 0) ++n;
      at = end + 1;
    }
    return n;
  }

 private:
  std::string dir_;
  bool running_ = false;
};

// ---- prefix state -----------------------------------------------------------------------

inline constexpr char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

inline void set_secure_protocols(DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, "SecureProtocols", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

inline DWORD secure_protocols() {
  HKEY key = nullptr;
  DWORD value = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD size = sizeof(value);
    RegQueryValueExA(key, "SecureProtocols", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
  }
  return value;
}

// The side-by-side folder that makes the VC90 runtime count as installed.
inline std::string runtime_marker() {
  return known_folder(CSIDL_WINDOWS) + "\\winsxs\\x86_microsoft.vc90.crt_e2e_9.0.30729";
}

inline void close_fake_clients() {
  for (int i = 0; i < 20; ++i) {
    HWND w = FindWindowA("QuonPTApp_HostWindow", nullptr);
    if (w == nullptr) return;
    PostMessageA(w, WM_CLOSE, 0, 0);
    Sleep(100);
  }
}

// ---- reading the opener's windows -------------------------------------------------------

inline std::string window_text(HWND window) {
  char text[1024] = {};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                           &result)) {
    return "";
  }
  return text;
}

struct Control {
  HWND window;
  int id;
  bool visible;
  std::string text;
};

inline BOOL CALLBACK collect_control(HWND window, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<Control>*>(param);
  out->push_back(
      {window, GetDlgCtrlID(window), (GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE) != 0, window_text(window)});
  return TRUE;
}

inline std::vector<Control> controls_of(HWND parent) {
  std::vector<Control> out;
  if (parent != nullptr) EnumChildWindows(parent, collect_control, reinterpret_cast<LPARAM>(&out));
  return out;
}

// Texts of the visible controls, sorted.
inline std::vector<std::string> visible_texts(HWND parent) {
  std::vector<std::string> out;
  for (const Control& c : controls_of(parent)) {
    if (c.visible && !c.text.empty()) out.push_back(c.text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline BOOL CALLBACK collect_top_level(HWND window, LPARAM param) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// The visible top-level windows of the desktop.
inline std::vector<HWND> top_level_windows() {
  std::vector<HWND> out;
  EnumWindows(collect_top_level, reinterpret_cast<LPARAM>(&out));
  return out;
}

inline HWND progress_window() { return FindWindowA("qlaunchermain", nullptr); }
inline HWND leave_window() { return FindWindowA("qlauncheraskleave", nullptr); }
inline HWND work_window() { return FindWindowExA(HWND_MESSAGE, nullptr, "quon_opener_work_msg_wnd", nullptr); }

// The shown percentage, or -1 when the percent label is not visible.
inline int shown_percent(HWND window) {
  for (const Control& c : controls_of(window)) {
    if (c.visible && !c.text.empty() && c.text.back() == '%') return atoi(c.text.c_str());
  }
  return -1;
}

inline bool click(HWND parent, int id) {
  for (const Control& c : controls_of(parent)) {
    if (c.id == id && c.visible) {
      DWORD_PTR result = 0;
      return SendMessageTimeoutA(c.window, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
    }
  }
  return false;
}

// Saves a screenshot of the whole X screen when OPENER_E2E_SHOTS names a host folder.
inline void screenshot(const std::string& name) {
  char dir[1024] = {};
  if (GetEnvironmentVariableA("OPENER_E2E_SHOTS", dir, sizeof(dir)) == 0) return;
  Sleep(300);  // let the last paint reach the X server
  run_host_command("import -window root " + shell_quote(std::string(dir) + "/" + name + ".png"), 30000);
}

// ---- the session's desktop ------------------------------------------------------------

// Wine closes a desktop's shell (explorer.exe) about a second after the last program with a
// window on that desktop, other than the shell, has ended; the test program itself had none.
// So when an opener ended and the next scenario took longer than that to start the next one
// (signing its files, waiting for port 443 behind another run), the shell was gone a few
// seconds later, and the next opener, started by the test program on the same desktop, came
// up with no shell at all: nothing answered for the shell windows, and a web link could not
// be opened. A Windows session keeps its shell for as long as it lasts: this thread's hidden
// window keeps the test program's desktop, and so its shell, for as long as the program runs.
inline constexpr char kDesktopHolderClass[] = "opener_e2e_desktop_holder";

inline LRESULT CALLBACK desktop_holder_proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_CLOSE) return 0;  // only the end of the test program ends it
  return DefWindowProcA(window, message, wp, lp);
}

struct DesktopHolderStart {
  HANDLE made = nullptr;  // set once the window exists or could not be made
  HWND window = nullptr;
};

inline DWORD WINAPI desktop_holder_thread(void* param) {
  auto* start = static_cast<DesktopHolderStart*>(param);
  WNDCLASSA wc{};
  wc.lpfnWndProc = desktop_holder_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kDesktopHolderClass;
  RegisterClassA(&wc);
  // Making the first window of a desktop starts its shell when none runs.
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kDesktopHolderClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                wc.hInstance, nullptr);
  start->window = window;
  SetEvent(start->made);  // `start` belongs to the caller from here on
  if (window == nullptr) return 1;
  // Messages are served, so that a broadcast to every top-level window never waits on it.
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

// Makes (once per test program) the hidden window that holds the desktop and its shell.
// True when it exists.
inline bool hold_desktop() {
  static HWND held = nullptr;
  if (held != nullptr) return true;
  DesktopHolderStart start;
  start.made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (start.made == nullptr) return false;
  HANDLE thread = CreateThread(nullptr, 0, desktop_holder_thread, &start, 0, nullptr);
  if (thread != nullptr) {
    // Without a time limit: the thread writes into `start` until it sets the event, and a
    // window is made within Wine's own wait for the shell.
    WaitForSingleObject(start.made, INFINITE);
    held = start.window;
    CloseHandle(thread);  // the thread runs on until the test program ends
  }
  CloseHandle(start.made);
  return held != nullptr;
}

// ---- the opener ------------------------------------------------------------------------

// Scrambles a host with the private alphabet (the inverse of the opener's unscrambling).
inline std::string scramble_host(const std::string& host) {
  std::string out = host;
  for (char& ch : out) {
    const char* at = strchr(kOpenerHostCharset, ch);
    if (at != nullptr && ch != 0) ch = kOpenerHostAlphabet[at - kOpenerHostCharset];
  }
  return out;
}

class Opener {
 public:
  ~Opener() { Kill(); }
  // Copies the opener (by default this build's) into `dir` under a file name that carries the
  // meeting parameters and points it at https://127.0.0.1/. An unsigned program is signed by
  // the maker's test certificate on the way; a program its build signed (`signed_by_build`)
  // is copied as it is.
  bool Prepare(const std::string& dir, const std::string& meeting,
               const std::string& program = binary("QuonOpener.exe"), bool signed_by_build = false) {
    path_ = dir + "\\" + FileName(meeting);
    if (signed_by_build) return CopyFileA(program.c_str(), path_.c_str(), FALSE) != 0;
    // Signed in a folder the host reaches (Z:), then copied: `dir` may be on the prefix's C:.
    std::string staged = make_test_dir("e2e-signed") + "\\opener.exe";
    return opener_test::sign_test_file(program, staged, opener_test::TestSigner::kMaker) &&
           CopyFileA(staged.c_str(), path_.c_str(), FALSE);
  }
  // The file name that carries the meeting parameters.
  static std::string FileName(const std::string& meeting) {
    return "QuonOpener_f" + scramble_host("127.0.0.1") + "_m" + meeting + "_uE2E+User_kSecretKey123.exe";
  }
  HANDLE process() const { return process_; }
  bool Start() {
    if (!hold_desktop()) return false;
    std::string command = "\"" + path_ + "\" /normal.priviledge";
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(path_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    return true;
  }
  // Exit code, or -1 when it did not end in time.
  int Wait(DWORD ms) {
    if (process_ == nullptr || WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }
  bool Running() { return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  void Kill() {
    if (process_ == nullptr) return;
    if (Running()) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
  }
  const std::string& path() const { return path_; }
  std::string Log() const {
    return read_file(path_.substr(0, path_.rfind('\\')) + "\\qopener_8a4800ea0a3f43f4bafd7706c1a4e7ee.log");
  }

 private:
  std::string path_;
  HANDLE process_ = nullptr;
};

// ---- planted libraries ------------------------------------------------------------------

// Copies of a marker library (tests/planted/planted_library.c) planted beside a program under
// the names of system DLLs that are not KnownDLLs, as a web page can leave them in Downloads;
// each leaves "<its path>.ran" when anything loads it. Wine loads its built-in copies whatever
// lies beside a program; a DLL override "native,builtin" for the program's file name (what
// WINEDLLOVERRIDES "=n,b" sets; Wine reads that variable only from the host's environment, so
// it goes into the prefix's registry here) makes it prefer the folder's copies, as Windows does.
class PlantedLibraries {
 public:
  static constexpr const char* kNames[] = {"wintrust", "crypt32"};
  ~PlantedLibraries() {
    for (const std::string& program : programs_) RegDeleteTreeA(HKEY_CURRENT_USER, key(program).c_str());
  }
  // Plants `library` (a Windows path) in `dir` under each name.
  bool Plant(const std::string& dir, const std::string& library) {
    dir_ = dir;
    for (const char* name : kNames) {
      if (!CopyFileA(library.c_str(), (dir + "\\" + name + ".dll").c_str(), FALSE)) return false;
    }
    return true;
  }
  // The folder's copies come first for programs of this file name.
  bool PreferFor(const std::string& program_path) {
    const std::string program = program_path.substr(program_path.rfind('\\') + 1);
    programs_.push_back(program);
    const std::string overrides = key(program) + "\\DllOverrides";
    for (const char* name : kNames) {
      if (RegSetKeyValueA(HKEY_CURRENT_USER, overrides.c_str(), name, REG_SZ, "native,builtin", 15) != ERROR_SUCCESS) {
        return false;
      }
    }
    return true;
  }
  // The names whose copy ran.
  std::vector<std::string> Ran() const {
    std::vector<std::string> ran;
    for (const char* name : kNames) {
      if (file_exists(dir_ + "\\" + name + ".dll.ran")) ran.push_back(name);
    }
    return ran;
  }

 private:
  static std::string key(const std::string& program) { return "Software\\Wine\\AppDefaults\\" + program; }
  std::string dir_;
  std::vector<std::string> programs_;
};

// Starts `program` without arguments and waits up to `ms` for its end; its exit code, or -1
// when it could not start (259 while it still runs).
inline int run_and_wait(const std::string& program, DWORD ms) {
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::string line = "\"" + program + "\"";
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  CloseHandle(pi.hThread);
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// Waits until `done` holds (polling every 20 ms); false on time-out.
template <typename Done>
bool wait_until(Done done, DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// True when the desktop shell answers for its shell windows.
inline bool desktop_shell_answers() {
  IShellWindows* windows = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                              reinterpret_cast<void**>(&windows)))) {
    return false;
  }
  windows->Release();
  return true;
}

// Waits until the desktop shell answers for its shell windows, the object through which the
// opener, running as an administrator (as Wine reports every user), opens web links; the
// opener makes no second attempt. A Windows session's desktop shell is always up; Wine's
// (explorer.exe) comes up with the session's windows and registered the shell windows only a
// few hundred milliseconds after the opener's first page under load, so a click right away
// ended in "shell open failed: 0". False when it did not answer within `ms`.
inline bool wait_for_desktop_shell(DWORD ms) {
  const HRESULT init = CoInitialize(nullptr);
  const bool answered = wait_until(desktop_shell_answers, ms);
  if (SUCCEEDED(init)) CoUninitialize();
  return answered;
}

}  // namespace e2e
