// The keys a Windows dialog takes, for the opener's own windows (which are not dialogs, so the
// system's dialog handling would neither see their owner-drawn buttons as push buttons nor
// move through them in reading order). UI thread only.
#pragma once

#include <windows.h>

enum class DialogKey {
  kNone,
  kNext,      // Tab, Right, Down: the next button in reading order
  kPrevious,  // Shift+Tab, Left, Up
  kPress,     // Enter: the focused button, else the window's main one
  kCancel,    // Escape
  kClose,     // Alt+F4: as the close box
  kCues,      // Alt alone: shows the keyboard cues, the key goes on as usual
};

// What `message` (as taken off the thread's queue) asks of a dialog.
DialogKey dialog_key(const MSG& message);

// True when the key moves the focus or shows the cues: from then on the focus is shown.
bool key_shows_cues(DialogKey key);

// The button after (or, `backwards`, before) `from` among `buttons` that can take the focus
// (visible and enabled), in reading order: by rows from the top, and left to right within a
// row; it wraps round. From a window not among them: the first (or last). None when no button
// can take the focus.
HWND next_tab_stop(const HWND* buttons, int count, HWND from, bool backwards);

// True when `button` is among `buttons` and can take the focus.
bool is_tab_stop(const HWND* buttons, int count, HWND button);

// Presses `button` as a click does: its parent gets the click's WM_COMMAND.
void press_button(HWND button);

// True when the user asked the system to always show keyboard cues (SPI_GETKEYBOARDCUES).
bool keyboard_cues_always();
