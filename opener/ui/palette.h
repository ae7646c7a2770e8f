// The colours the opener's windows draw with: their own fixed design, or, while the system's
// high-contrast mode is on, the system colours of the user's theme (window, window text, button
// face and text, highlight and highlight text). The windows ask again whenever the system says
// its colours or settings changed. UI thread only.
#pragma once

#include <windows.h>

struct Palette {
  COLORREF background;   // window background
  COLORREF text;         // titles, messages, the question
  COLORREF subtle_text;  // the progress subtitle
  COLORREF filled_text;  // the filled (main) buttons
  COLORREF filled_face;
  COLORREF outlined_text;  // the outlined buttons
  COLORREF outlined_face;  // painted only in high contrast
  COLORREF outlined_border;
  int high_contrast;  // 1: the theme's colours; outlined buttons show the button face,
                      // and every button is framed
  COLORREF track;     // progress bar
  COLORREF bar;
};

// True while the system's high-contrast mode is on (SPI_GETHIGHCONTRAST).
bool high_contrast_on();
Palette current_palette();

// Test seam: 1 or 0 stands in for the system's answer, -1 asks the system again (the default).
// Wine's SystemParametersInfo cannot switch high contrast on, so tests that draw in it need this.
void palette_override_high_contrast(int on);
