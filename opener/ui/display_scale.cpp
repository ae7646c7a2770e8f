#include "ui/display_scale.h"

#include "platform/system_library.h"

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// The per-DPI functions of user32, looked up on first use (all of them or none: they came
// with the same system version).
struct PerDpiFunctions {
  bool looked_up;
  GetDpiForWindowFn dpi_for_window;
  GetSystemMetricsForDpiFn metrics_for_dpi;
  AdjustWindowRectExForDpiFn adjust_for_dpi;
};
PerDpiFunctions g_user32 = {};

const PerDpiFunctions& per_dpi() {
  if (!g_user32.looked_up) {
    g_user32.looked_up = true;
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (user32 != nullptr) {
      g_user32.dpi_for_window = proc_as<GetDpiForWindowFn>(GetProcAddress(user32, "GetDpiForWindow"));
      g_user32.metrics_for_dpi = proc_as<GetSystemMetricsForDpiFn>(GetProcAddress(user32, "GetSystemMetricsForDpi"));
      g_user32.adjust_for_dpi = proc_as<AdjustWindowRectExForDpiFn>(GetProcAddress(user32, "AdjustWindowRectExForDpi"));
    }
  }
  return g_user32;
}

UINT screen_dpi() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return kDesignDpi;
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int scale_back(int length, UINT dpi) { return MulDiv(length, kDesignDpi, static_cast<int>(dpi)); }

HICON load_icon(int icon_id, int size) {
  return static_cast<HICON>(
      LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon_id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

void replace_icon(HWND window, WPARAM which, HICON icon, HICON* held) {
  if (icon == nullptr) return;  // keep what the window shows
  SendMessageA(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  if (*held != nullptr) DestroyIcon(*held);
  *held = icon;
}

}  // namespace

UINT window_dpi(HWND window) {
  const PerDpiFunctions& user32 = per_dpi();
  if (window != nullptr && user32.dpi_for_window != nullptr) {
    UINT dpi = user32.dpi_for_window(window);
    if (dpi != 0) return dpi;
  }
  return screen_dpi();
}

int scale_length(int length, UINT dpi) {
  if (dpi == 0 || dpi == kDesignDpi) return length;
  return MulDiv(length, static_cast<int>(dpi), kDesignDpi);
}

int line_width(UINT dpi) {
  int width = static_cast<int>(dpi / kDesignDpi);
  return width > 0 ? width : 1;
}

int system_metric_for_dpi(int metric, UINT dpi) {
  const PerDpiFunctions& user32 = per_dpi();
  if (user32.metrics_for_dpi != nullptr) return user32.metrics_for_dpi(metric, dpi);
  return MulDiv(GetSystemMetrics(metric), static_cast<int>(dpi), static_cast<int>(screen_dpi()));
}

Frame96 frame_at_96(HWND window, int outer_width, int outer_height, UINT dpi) {
  RECT outer = {0, 0, 0, 0};
  RECT client = {0, 0, 0, 0};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const int nonclient_width = (outer.right - outer.left) - client.right;
  const int nonclient_height = (outer.bottom - outer.top) - client.bottom;
  const int frame = nonclient_height - GetSystemMetrics(SM_CYBORDER);
  if (dpi == kDesignDpi) return {frame, client.right, client.bottom};
  const PerDpiFunctions& user32 = per_dpi();
  RECT designed = {0, 0, 0, 0};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
  if (user32.adjust_for_dpi != nullptr && user32.metrics_for_dpi != nullptr &&
      user32.adjust_for_dpi(&designed, style, FALSE, ex_style, kDesignDpi)) {
    const int width = designed.right - designed.left;
    const int height = designed.bottom - designed.top;
    return {height - user32.metrics_for_dpi(SM_CYBORDER, kDesignDpi), outer_width - width, outer_height - height};
  }
  return {scale_back(frame, dpi), outer_width - scale_back(nonclient_width, dpi),
          outer_height - scale_back(nonclient_height, dpi)};
}

void set_window_icons(HWND window, int icon_id, UINT dpi, HICON* small_icon, HICON* large_icon) {
  if (window == nullptr || small_icon == nullptr || large_icon == nullptr) return;
  replace_icon(window, ICON_SMALL, load_icon(icon_id, system_metric_for_dpi(SM_CXSMICON, dpi)), small_icon);
  replace_icon(window, ICON_BIG, load_icon(icon_id, system_metric_for_dpi(SM_CXICON, dpi)), large_icon);
}

void destroy_window_icons(HICON* small_icon, HICON* large_icon) {
  HICON* icons[] = {small_icon, large_icon};
  for (HICON* icon : icons) {
    if (icon != nullptr && *icon != nullptr) {
      DestroyIcon(*icon);
      *icon = nullptr;
    }
  }
}
