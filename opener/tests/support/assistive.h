// What a keyboard user and a screen reader do to the opener's windows, and what they get back,
// for tests in this process or driving the real program in another one: real key input, the
// focus as the system reports it, names and roles through the accessibility interface (the
// proxies oleacc serves), the events assistive tools listen to, and the pixels a window shows.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace assistive {

// Key presses and releases as the keyboard gives them, to the window in front: (key, down).
inline void send_key_input(std::initializer_list<std::pair<WORD, bool>> keys) {
  std::vector<INPUT> input;
  for (const auto& [vk, down] : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    input.push_back(in);
  }
  SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

inline void key_input(WORD vk) { send_key_input({{vk, true}, {vk, false}}); }
inline void shift_tab_input() {
  send_key_input({{VK_SHIFT, true}, {VK_TAB, true}, {VK_TAB, false}, {VK_SHIFT, false}});
}
inline void alt_f4_input() { send_key_input({{VK_MENU, true}, {VK_F4, true}, {VK_F4, false}, {VK_MENU, false}}); }

// The focus of the thread that owns `window`, as the system reports it to any process.
inline HWND focus_of(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (window == nullptr || !GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
    return nullptr;
  }
  return info.hwndFocus;
}

// ---- the accessibility interface ------------------------------------------------------------

struct Accessible {
  bool found = false;
  std::string name;
  long role = 0;
};

// Name and role of `window`'s client object, as a screen reader gets them
// (AccessibleObjectFromWindow, IAccessible). COM must be initialised on this thread.
inline Accessible read_accessible(HWND window) {
  using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
  static const auto from_window = reinterpret_cast<FromWindow>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("oleacc.dll"), "AccessibleObjectFromWindow")));
  Accessible out;
  IAccessible* object = nullptr;
  if (from_window == nullptr ||
      FAILED(from_window(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                         reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return out;
  }
  out.found = true;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
    char text[1024] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, text, sizeof(text), nullptr, nullptr);
    out.name = text;
    SysFreeString(name);
  }
  VARIANT role;
  VariantInit(&role);
  if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) out.role = role.lVal;
  object->Release();
  return out;
}

// The events a screen reader listens to (alerts and name changes of windows and their client
// objects), from
// every process, while it lives. They arrive while this thread takes its messages.
class WinEvents {
 public:
  WinEvents() {
    events().clear();
    hook_ =
        SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_OBJECT_NAMECHANGE, nullptr, on_event, 0, 0, WINEVENT_OUTOFCONTEXT);
  }
  ~WinEvents() {
    if (hook_ != nullptr) UnhookWinEvent(hook_);
  }
  bool hooked() const { return hook_ != nullptr; }
  bool saw(DWORD event, HWND window) const {
    for (const auto& [e, w] : events()) {
      if (e == event && w == window) return true;
    }
    return false;
  }

 private:
  static std::vector<std::pair<DWORD, HWND>>& events() {
    static std::vector<std::pair<DWORD, HWND>> all;
    return all;
  }
  static void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if ((object == OBJID_CLIENT || object == OBJID_WINDOW) && child == CHILDID_SELF) {
      events().push_back({event, window});
    }
  }
  HWINEVENTHOOK hook_ = nullptr;
};

inline void dispatch_message(MSG* msg) { DispatchMessageA(msg); }

// Takes this thread's messages for `ms` milliseconds (so hooked events arrive), handing each to
// `dispatch`.
inline void take_messages(DWORD ms, void (*dispatch)(MSG*) = dispatch_message) {
  const DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) dispatch(&msg);
    Sleep(5);
  } while (static_cast<LONG>(GetTickCount() - end) < 0);
}

// ---- pixels ---------------------------------------------------------------------------------

using Pixels = std::vector<COLORREF>;

// The client area of `window` as the screen shows it, row by row.
inline Pixels pixels_of(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  Pixels out;
  HDC dc = GetDC(window);
  for (int y = 0; y < r.bottom; ++y) {
    for (int x = 0; x < r.right; ++x) out.push_back(GetPixel(dc, x, y));
  }
  ReleaseDC(window, dc);
  return out;
}

// The client area of `window` as the display shows it, read off the screen: for a window of
// another process, whose own drawing surface this process cannot read.
inline Pixels screen_pixels_of(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  Pixels out;
  HDC dc = GetDC(nullptr);
  for (int y = 0; y < r.bottom; ++y) {
    for (int x = 0; x < r.right; ++x) out.push_back(GetPixel(dc, origin.x + x, origin.y + y));
  }
  ReleaseDC(nullptr, dc);
  return out;
}

// How many pixels differ (-1 for pictures of different sizes).
inline int differing(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

inline double luminance(COLORREF c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}

// The contrast ratio of two colours (1 to 21).
inline double contrast(COLORREF a, COLORREF b) {
  double la = luminance(a), lb = luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// The lowest contrast of a pixel that `after` changed against what `before` showed there
// (100 when none changed).
inline double lowest_changed_contrast(const Pixels& before, const Pixels& after) {
  double lowest = 100;
  for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
    if (after[i] != before[i]) lowest = std::min(lowest, contrast(after[i], before[i]));
  }
  return lowest;
}

}  // namespace assistive
