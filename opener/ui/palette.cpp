#include "ui/palette.h"

namespace {

// The design's colours.
constexpr Palette kDesign = {
    RGB(255, 255, 255),  // background
    RGB(34, 34, 48),     // text
    RGB(96, 96, 110),    // subtle text
    RGB(255, 255, 255),  // filled text
    RGB(14, 113, 235),   // filled face
    RGB(34, 34, 48),     // outlined text
    RGB(255, 255, 255),  // outlined face (not painted)
    RGB(144, 144, 150),  // outlined border
    0,
    RGB(224, 229, 237),  // track
    RGB(14, 114, 237),   // bar
};

int g_high_contrast_override = -1;

}  // namespace

bool high_contrast_on() {
  if (g_high_contrast_override >= 0) return g_high_contrast_override != 0;
  HIGHCONTRASTA settings;
  settings.cbSize = sizeof(settings);
  settings.dwFlags = 0;
  settings.lpszDefaultScheme = nullptr;
  if (!SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof(settings), &settings, 0)) return false;
  return (settings.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

Palette current_palette() {
  if (!high_contrast_on()) return kDesign;
  // The theme's own pairs, which it keeps readable against each other: window text on window,
  // button text on button face (framed in button text), highlight text on highlight.
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  const COLORREF window_text = GetSysColor(COLOR_WINDOWTEXT);
  const COLORREF button_text = GetSysColor(COLOR_BTNTEXT);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  return {window,
          window_text,
          window_text,
          GetSysColor(COLOR_HIGHLIGHTTEXT),
          highlight,
          button_text,
          GetSysColor(COLOR_BTNFACE),
          button_text,
          1,
          GetSysColor(COLOR_BTNFACE),
          highlight};
}

void palette_override_high_contrast(int on) { g_high_contrast_override = on < 0 ? -1 : (on != 0); }
