// Stand-in for the meeting client: registers the client window class, records its command
// line and every WM_COPYDATA it receives, and answers as its settings file says.
// Settings (fake_client.cfg beside the program, key=value lines, all optional):
//   record=<path>        record file (default: fake_client_record.txt beside the program)
//   answer=<n>           answer to WM_COPYDATA (default 0 = accepted)
//   lifetime_ms=<n>      exit after this long (default 30000); WM_CLOSE ends it earlier
//   answer_delay_ms=<n>  waits this long before answering a WM_COPYDATA (default 0)
#include <windows.h>

#include <cstdlib>
#include <string>

#include "double_common.h"

namespace {

std::string g_record;
LRESULT g_answer = 0;
DWORD g_answer_delay = 0;

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA && lparam != 0) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    std::string text(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0);
    const bool terminated = !text.empty() && text.back() == '\0';
    if (terminated) text.pop_back();
    opener_double::record_line(g_record, "copydata " + std::to_string(data->dwData) + " " +
                                             std::to_string(data->cbData) + (terminated ? " z " : " - ") + text);
    if (g_answer_delay > 0) Sleep(g_answer_delay);
    return g_answer;
  }
  if (message == WM_TIMER || message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::string dir = opener_double::program_dir();
  const auto settings = opener_double::read_settings(dir + "\\fake_client.cfg");
  g_record = opener_double::setting(settings, "record", dir + "\\fake_client_record.txt");
  g_answer = std::atoi(opener_double::setting(settings, "answer", "0").c_str());
  g_answer_delay = static_cast<DWORD>(std::atoi(opener_double::setting(settings, "answer_delay_ms", "0").c_str()));
  const UINT lifetime = static_cast<UINT>(std::atoi(opener_double::setting(settings, "lifetime_ms", "30000").c_str()));
  opener_double::record_line(g_record, std::string("cmdline ") + GetCommandLineA());

  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = "QuonPTApp_HostWindow";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, window_class.lpszClassName, "Fake client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    opener_double::record_line(g_record, "no window: error " + std::to_string(GetLastError()));
    return 2;
  }
  SetTimer(window, 1, lifetime, nullptr);
  opener_double::record_line(g_record, "ready");
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
