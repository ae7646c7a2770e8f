#include "ui/window_keys.h"

namespace {

constexpr int kMaxButtons = 8;

bool key_down(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

bool can_take_focus(HWND button) {
  return button != nullptr && IsWindow(button) && IsWindowVisible(button) && IsWindowEnabled(button);
}

// Reading order of two buttons: the upper row first (rows overlap when they share a line),
// then left to right.
bool reads_before(HWND a, HWND b) {
  RECT ra;
  RECT rb;
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  const bool same_row = ra.top < rb.bottom && rb.top < ra.bottom;
  if (!same_row) return ra.top < rb.top;
  return ra.left < rb.left;
}

// The buttons that can take the focus, in reading order; their count.
int ordered_stops(const HWND* buttons, int count, HWND* out) {
  int n = 0;
  for (int i = 0; i < count && n < kMaxButtons; ++i) {
    if (!can_take_focus(buttons[i])) continue;
    int at = n++;
    while (at > 0 && reads_before(buttons[i], out[at - 1])) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = buttons[i];
  }
  return n;
}

}  // namespace

DialogKey dialog_key(const MSG& message) {
  if (message.message == WM_SYSKEYDOWN) {
    if (message.wParam == VK_F4 && (message.lParam & (1 << 29)) != 0) return DialogKey::kClose;
    if (message.wParam == VK_MENU) return DialogKey::kCues;
    return DialogKey::kNone;
  }
  if (message.message != WM_KEYDOWN) return DialogKey::kNone;
  switch (message.wParam) {
    case VK_TAB: return key_down(VK_SHIFT) ? DialogKey::kPrevious : DialogKey::kNext;
    case VK_RIGHT:
    case VK_DOWN: return DialogKey::kNext;
    case VK_LEFT:
    case VK_UP: return DialogKey::kPrevious;
    case VK_RETURN:
      // A held Enter presses once: its repeats would press the next page's button too.
      return (message.lParam & (1 << 30)) != 0 ? DialogKey::kNone : DialogKey::kPress;
    case VK_ESCAPE: return DialogKey::kCancel;
    default: return DialogKey::kNone;
  }
}

bool key_shows_cues(DialogKey key) {
  return key == DialogKey::kNext || key == DialogKey::kPrevious || key == DialogKey::kCues;
}

HWND next_tab_stop(const HWND* buttons, int count, HWND from, bool backwards) {
  HWND stops[kMaxButtons];
  const int n = ordered_stops(buttons, count, stops);
  if (n == 0) return nullptr;
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (stops[i] == from) at = i;
  }
  if (at < 0) return backwards ? stops[n - 1] : stops[0];
  return stops[(at + (backwards ? n - 1 : 1)) % n];
}

bool is_tab_stop(const HWND* buttons, int count, HWND button) {
  for (int i = 0; i < count; ++i) {
    if (buttons[i] == button) return can_take_focus(button);
  }
  return false;
}

void press_button(HWND button) {
  if (!can_take_focus(button)) return;
  const int id = GetDlgCtrlID(button);
  SendMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool keyboard_cues_always() {
  BOOL always = FALSE;
  return SystemParametersInfoA(SPI_GETKEYBOARDCUES, 0, &always, 0) && always;
}
