// Display scaling of the opener's windows. Every length of their layout is designed at 96 DPI
// (100 %); a window draws at its own DPI, so each length is scaled to it, and at 96 DPI nothing
// changes. The per-window DPI functions exist only on newer systems (Windows 10 1607 and
// later): they are looked up at run time in user32, which every GUI program has loaded, so
// the import table stays that of a Vista program. UI thread only.
#pragma once

#include <windows.h>

inline constexpr UINT kDesignDpi = 96;

// The DPI `window` is drawn at: its own where the system tracks a DPI per window, else the
// screen's logical DPI (the system DPI of a system-aware program), else 96.
UINT window_dpi(HWND window);

// A length designed at 96 DPI, at `dpi`, rounded to the nearest pixel.
int scale_length(int length, UINT dpi);

// Thickness of a line that is one pixel at 96 DPI: whole pixels only, so a frame stays crisp
// (1 up to 191 DPI, 2 from 192 DPI, ...).
int line_width(UINT dpi);

// A system metric (SM_CXICON, SM_CYCAPTION, ...) at `dpi`; where the system has no per-DPI
// metrics, the metric at the system DPI scaled to `dpi`.
int system_metric_for_dpi(int metric, UINT dpi);

// The frame of a window as it is at 96 DPI: `frame` as frame_height measures it (window
// height minus client height minus one border) and the client size of a window whose outer
// size is `outer_width` x `outer_height` at 96 DPI. At 96 DPI these are the window's own
// measures; at another DPI the system's frame metrics at 96 DPI, or where the system has none,
// the window's own frame scaled back to 96 DPI.
struct Frame96 {
  int frame;
  int client_width;
  int client_height;
};
Frame96 frame_at_96(HWND window, int outer_width, int outer_height, UINT dpi);

// Gives `window` the program's icon `icon_id` in the sizes its caption (small) and the task
// switcher (large) show at `dpi`, chosen from the icon's images. The icons are the caller's:
// `small_icon` and `large_icon` receive them, and the ones they held before are destroyed.
void set_window_icons(HWND window, int icon_id, UINT dpi, HICON* small_icon, HICON* large_icon);
void destroy_window_icons(HICON* small_icon, HICON* large_icon);
