// The loopback HTTP proxy of tools/opener-doubles/http_proxy, and the prefix's Internet settings
// that send WinINet's requests through it (INTERNET_OPEN_TYPE_PRECONFIG reads them at each
// InternetOpen, so a setting made here holds from the next request on).
#pragma once

#include <windows.h>

#include <string>

#include "opener_test_config.h"
#include "support/test_support.h"

namespace opener_test {

inline constexpr char kInternetSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Points the current user's Internet settings at 127.0.0.1:port, or turns the proxy off (port 0).
inline bool set_prefix_proxy(int port) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kInternetSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  DWORD enable = port > 0 ? 1 : 0;
  std::string server = "127.0.0.1:" + std::to_string(port);
  bool ok = RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable) ==
            ERROR_SUCCESS;
  if (port > 0) {
    ok = ok && RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                              static_cast<DWORD>(server.size() + 1)) == ERROR_SUCCESS;
    RegDeleteValueA(key, "ProxyOverride");  // loopback addresses go through the proxy too
  }
  RegCloseKey(key);
  return ok;
}

class TestProxy {
 public:
  TestProxy() = default;
  ~TestProxy() { Stop(); }
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  // Starts the proxy; with `credentials` ("user:password") it asks for them with 407 first;
  // with `tunnel_idle_ms` it ends a CONNECT tunnel idle for that long.
  bool Start(const std::string& credentials = std::string(), int tunnel_idle_ms = 0) {
    Stop();
    dir_ = make_test_dir("http-proxy");
    std::string host_dir = windows_to_host_path(dir_);
    std::string script = std::string(kDoublesDirHost) + "/http_proxy/http_proxy.py";
    std::string auth = credentials.empty() ? std::string() : " --auth " + shell_quote(credentials);
    if (tunnel_idle_ms > 0) auth += " --tunnel-idle-ms " + std::to_string(tunnel_idle_ms);
    std::string cmd =
        "exec /usr/bin/python3 " + shell_quote(script) + " --port-file " + shell_quote(host_dir + "/port") +
        " --pid-file " + shell_quote(host_pid_file("proxy-" + std::to_string(GetTickCount()))) + " --log-file " +
        shell_quote(host_dir + "/requests") + auth + " >" + shell_quote(host_dir + "/proxy.out") + " 2>&1";
    port_ = start_port_file_server(cmd, dir_);
    return port_ > 0;
  }
  void Stop() {
    if (port_ == 0) return;
    run_host_command("curl -s -o /dev/null -x 127.0.0.1:" + std::to_string(port_) + " http://proxy.control/stop",
                     10000);
    for (int i = 0; i < 250 && file_exists(dir_ + "\\port"); ++i) Sleep(20);
    port_ = 0;
  }
  int port() const { return port_; }
  // What the proxy was asked, one JSON line each {method, target, host, port, auth}, oldest first.
  std::string RequestLog() const { return read_file(dir_ + "\\requests"); }

 private:
  int port_ = 0;
  std::string dir_;
};

// Sends the prefix's requests through `proxy` for the scope's lifetime.
class ProxiedPrefix {
 public:
  explicit ProxiedPrefix(const TestProxy& proxy) { ok_ = set_prefix_proxy(proxy.port()); }
  ~ProxiedPrefix() { set_prefix_proxy(0); }
  ProxiedPrefix(const ProxiedPrefix&) = delete;
  ProxiedPrefix& operator=(const ProxiedPrefix&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace opener_test
