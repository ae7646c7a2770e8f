// Window controls: custom-painted text labels, owner-drawn flat buttons,
// fonts, window-class registration, centring and focus helpers.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

struct ByteBuffer;

// Window properties set on the opener's own windows.
#define QO_PROP_THIS "Quon_Opener_WndPropThis"
#define QO_PROP_HANDLER "Quon_Opener_WndPropHandler"
#define QO_PROP_HANDLER_OWNER "Quon_Opener_WndPropHandlerOwner"

// Receives every message of a label window (owner, window, message, wParam, lParam).
using LabelHandler = LRESULT (*)(void* owner, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

struct TextLabel {
  HWND window;  // STATIC child window; none until created
  int x;        // position in the parent's client area
  int y;
  int height;
  int width;
  ByteBuffer* text;  // owned by the label, or none
  COLORREF text_color;
  UINT format;  // DrawTextA flags
  HWND parent;
  HFONT font;  // owned by the label
  LabelHandler handler;
  void* owner;  // first argument of the handler
};

struct FlatButton {
  HWND window;  // BUTTON child window; none until created
  int x;
  int y;
  int height;
  int width;
  ByteBuffer* text;  // caption, owned by the button
  HWND parent;
  uint16_t control_id;
  DWORD style;        // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW
  HFONT font;         // owned by the button
  HBRUSH background;  // owned by the button
  UINT format;        // DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX
  COLORREF text_color;
  COLORREF text_color_focused;  // used when focused or inactive
  COLORREF fill_color;
  int outline_only;  // 1: no fill, background brush stays visible
  int border;        // frame width in pixels: 0 none, 1 a one-pixel frame (2 at 200 %)
  COLORREF border_color;
};

// Labels. label_init takes over `text`; position and size are set by the
// caller in the record (x, y, width, height) before label_create.
int label_init(TextLabel* label, ByteBuffer* text, COLORREF text_color, UINT format, HWND parent, HFONT font,
               LabelHandler handler, void* owner);
int label_create(TextLabel* label);
LRESULT CALLBACK label_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void label_paint(TextLabel* label, HDC dc);
// Takes over `text` (may be none); the old text is freed.
int label_set_text(TextLabel* label, ByteBuffer* text);
int label_set_text_id(TextLabel* label, UINT string_id);
// Takes over `font` (the old one is deleted) and repaints the label with it.
int label_set_font(TextLabel* label, HFONT font);
// Moves and sizes the label (record and window), in the parent's client coordinates.
int label_move(TextLabel* label, int x, int y, int width, int height);
void label_destroy(TextLabel* label);

// Buttons. button_init takes over `text`, `font` and `background`.
int button_init(FlatButton* button, ByteBuffer* text, HWND parent, uint16_t control_id, HFONT font, HBRUSH background,
                COLORREF text_color, COLORREF fill_color, int outline_only, int border, COLORREF border_color);
int button_create(FlatButton* button);
// Draws the button's look; a focused button (ODS_FOCUS) also shows a focus ring, unless the
// item state says the window hides the focus (ODS_NOFOCUSRECT).
int button_draw(const DRAWITEMSTRUCT* item, FlatButton* button);
int button_restyle(FlatButton* button, HFONT font, COLORREF text_color, COLORREF fill_color, int outline_only,
                   int border, COLORREF border_color);
// Moves and sizes the button (record and window), in the parent's client coordinates.
int button_move(FlatButton* button, int x, int y, int width, int height);
void button_destroy(FlatButton* button);

// Fonts: "Segoe UI" with fallback to "Arial"; height is a character height in pixels.
HFONT create_ui_font(int pixel_height, int bold);
// The size `text` takes when drawn with `font` and DrawTextA `format` in a box `width` wide
// (the lines it wraps to, for a word-breaking format).
SIZE measure_text(HFONT font, const char* text, int length, UINT format, int width);
// create_ui_font of `pixel_height`, unless `text` would not fit a `width` x `height` box with
// `format` in it: then the largest smaller height, down to three quarters, with which it fits
// (the smallest tried when none fits). Text sizes do not grow exactly with the font height, so
// a text that just fits its box at one display scale can overflow it at another.
HFONT create_fitting_font(int pixel_height, int bold, const char* text, int length, UINT format, int width, int height);

// Registers the class named by the string-table text `string_id`; 1 when registered.
int register_window_class(HINSTANCE instance, UINT string_id);
void center_on_screen(int width, int height, HWND window);
int frame_height(HWND window);
void bring_to_front(HWND window);
HWND grab_focus_window();
void destroy_window_if_valid(HWND window);
