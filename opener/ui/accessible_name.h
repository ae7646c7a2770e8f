// An accessible name for a window that shows no caption text. The opener's windows keep an
// empty caption bar, so the object the system would give a screen reader for them has no name
// and is read as just "window". Answering WM_GETOBJECT with that same standard object under a
// name of the window's own fixes this and changes nothing else: every other property, the
// children (labels and buttons, which keep their own names) and the events stay the system's.
// The accessibility library is loaded from the system folder on first use. UI thread only.
#pragma once

#include <windows.h>

// The answer to WM_GETOBJECT (`wparam`, `lparam` as received) for `window`'s frame or client
// area: its standard object named `name` (ANSI text). 0 for other objects and whenever the
// object cannot be made: the caller then passes the message on, and the system answers.
LRESULT accessible_named_object(HWND window, WPARAM wparam, LPARAM lparam, const char* name);
