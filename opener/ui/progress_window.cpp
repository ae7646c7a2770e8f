#include "ui/progress_window.h"

#include "platform/byte_buffer.h"
#include "ui/accessible_name.h"
#include "ui/controls.h"
#include "ui/display_scale.h"
#include "ui/palette.h"
#include "ui/window_keys.h"

namespace {

constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 197;
constexpr int kLeaveWidth = 400;
constexpr int kLeaveHeight = 138;
constexpr int kStateError = 4;
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kErrorTextMax = 400;

constexpr UINT kOneLine = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX;
constexpr UINT kOneLineCentred = DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr UINT kWrapped = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;

// Lengths below are designed at 96 DPI (100 %) and scaled to the window's DPI when placed.

// A control's place in its window's client area.
struct Box {
  int x;
  int y;
  int width;
  int height;
};

// A text's font: character height in pixels and weight.
struct TextFont {
  int height;
  int bold;
};

constexpr TextFont kProgressTitleFont = {24, 1};
constexpr TextFont kPercentFont = {14, 1};
constexpr TextFont kSubtitleFont = {11, 0};
constexpr TextFont kErrorTitleFont = {23, 1};
constexpr TextFont kMessageFont = {13, 0};
constexpr TextFont kQuestionFont = {14, 0};
constexpr int kButtonFontHeight = 14;
// The widest text of the percent label.
constexpr char kWidestPercent[] = "100%";

struct ProgressBar {
  HWND host;
  int x;
  int y;
  int height;
  int width;
  int percent;
  HBRUSH track;
  HBRUSH fill;
};

struct ProgressPanel {
  HWND window;
  TextLabel title;
  TextLabel subtitle;
  TextLabel percent;
  ProgressBar bar;
};

struct ErrorPanel {
  HWND window;
  FlatButton retry;
  TextLabel title;
  TextLabel message;
  FlatButton join;
  FlatButton support;
  FlatButton internet_options;
};

struct LeaveWindow {
  WNDPROC old_proc;
  UiHandle* handle;  // user data and callback
  HWND window;
  TextLabel question;
  FlatButton yes;
  FlatButton no;
  UINT dpi;          // the DPI the window is laid out for
  HICON small_icon;  // the window's icons at that DPI, owned here
  HICON large_icon;
  Palette palette;  // the colours it is drawn in
  bool cues;        // the focus is shown: the keyboard was used
  HWND focus;       // the button that had the focus when the window was last deactivated
};

struct ProgressWindow {
  ProgressPanel progress;
  ErrorPanel error;
  int state;
  WNDPROC old_proc;
  UiHandle* handle;
  HWND window;
  LeaveWindow leave;
  UINT dpi;
  HICON small_icon;
  HICON large_icon;
  ErrorInfo row;    // the error page whose button row is laid out
  Palette palette;  // as for the leave window
  bool cues;
  HWND focus;
};

// The button row as the error panel is created, before the worker's first state: Retry, Join
// from browser and Get support in their places, Open Internet Options left of them.
constexpr ErrorInfo kCreationRow = {0, 0, 0, 1, 1, 1, 0};

// Process-wide single instance.
UiHandle* g_handle = nullptr;
ProgressWindow* g_window = nullptr;

bool is_current(const UiHandle* handle) { return handle != nullptr && handle == g_handle; }

void show_control(HWND window, bool visible) {
  if (window != nullptr) ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
}

bool control_visible(HWND window) {
  return window != nullptr && (GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

void report_button(UiHandle* handle, uint32_t code) {
  if (handle != nullptr && handle->callback != nullptr) handle->callback(handle->user_data, code);
}

// Answers WM_GETTEXT with the painted text and WM_GETFONT with the font it is painted in, so
// accessibility tools and tests can read labels that have no window text of their own.
bool answer_text_query(TextLabel* label, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  uint32_t length = label->text != nullptr ? label->text->length : 0;
  if (message == WM_GETFONT) {
    *result = reinterpret_cast<LRESULT>(label->font);
    return true;
  }
  if (message == WM_GETTEXTLENGTH) {
    *result = static_cast<LRESULT>(length);
    return true;
  }
  if (message != WM_GETTEXT) return false;
  char* out = reinterpret_cast<char*>(lparam);
  uint32_t room = static_cast<uint32_t>(wparam);
  if (out == nullptr || room == 0) {
    *result = 0;
    return true;
  }
  uint32_t count = length < room - 1 ? length : room - 1;
  if (count > 0) mem_copy(out, label->text->data, count);
  out[count] = 0;
  *result = static_cast<LRESULT>(count);
  return true;
}

TextLabel* find_label(TextLabel* const* labels, int count, HWND window) {
  for (int i = 0; i < count; ++i) {
    if (labels[i]->window == window) return labels[i];
  }
  return nullptr;
}

LRESULT paint_label(TextLabel* label, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc != nullptr) label_paint(label, dc);
  EndPaint(window, &ps);
  return 0;
}

// Progress panel labels: paint, answer text queries, 0 to everything else.
LRESULT progress_label_handler(void* owner, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* panel = static_cast<ProgressPanel*>(owner);
  TextLabel* labels[] = {&panel->title, &panel->subtitle, &panel->percent};
  TextLabel* label = find_label(labels, 3, window);
  if (label == nullptr) return 0;
  LRESULT result = 0;
  if (answer_text_query(label, message, wparam, lparam, &result)) return result;
  if (message == WM_PAINT) return paint_label(label, window);
  return 0;
}

LRESULT error_label_handler(void* owner, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* panel = static_cast<ErrorPanel*>(owner);
  TextLabel* labels[] = {&panel->title, &panel->message};
  TextLabel* label = find_label(labels, 2, window);
  LRESULT result = 0;
  if (label != nullptr && answer_text_query(label, message, wparam, lparam, &result)) {
    return result;
  }
  if (label != nullptr && message == WM_PAINT) return paint_label(label, window);
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT leave_label_handler(void* owner, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* leave = static_cast<LeaveWindow*>(owner);
  LRESULT result = 0;
  if (leave->question.window == window) {
    if (answer_text_query(&leave->question, message, wparam, lparam, &result)) return result;
    if (message == WM_PAINT) return paint_label(&leave->question, window);
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Controls are created unplaced and without a font; the window's layout routine places them
// and gives them their fonts for the window's DPI (at creation and at every DPI change).
bool make_label(TextLabel* label, HWND parent, ByteBuffer* text, COLORREF color, UINT format, LabelHandler handler,
                void* owner) {
  label_init(label, text, color, format, parent, nullptr, handler, owner);
  return label_create(label) != 0;
}

bool make_button(FlatButton* button, HWND parent, uint16_t id, UINT string_id) {
  const Palette colors = current_palette();
  button_init(button, load_string_text(string_id, 100), parent, id, nullptr, CreateSolidBrush(colors.background),
              colors.outlined_text, colors.outlined_face, 1, 1, colors.outlined_border);
  return button_create(button) != 0;
}

Box scaled(Box box, UINT dpi) {
  return {scale_length(box.x, dpi), scale_length(box.y, dpi), scale_length(box.width, dpi),
          scale_length(box.height, dpi)};
}

const char* text_bytes(const ByteBuffer* text) {
  return text != nullptr ? reinterpret_cast<const char*>(text->data) : nullptr;
}

int text_length(const ByteBuffer* text) { return text != nullptr ? static_cast<int>(text->length) : 0; }

// The label's font at `dpi`, made smaller where its text would not fit the label otherwise.
void fit_label_font(TextLabel* label, TextFont font, UINT dpi) {
  label_set_font(label, create_fitting_font(scale_length(font.height, dpi), font.bold, text_bytes(label->text),
                                            text_length(label->text), label->format, label->width, label->height));
}

void place_label(TextLabel* label, Box box, TextFont font, UINT dpi) {
  const Box at = scaled(box, dpi);
  label_move(label, at.x, at.y, at.width, at.height);
  fit_label_font(label, font, dpi);
}

void place_button(FlatButton* button, Box box, UINT dpi) {
  const Box at = scaled(box, dpi);
  button_move(button, at.x, at.y, at.width, at.height);
}

enum class Look { kFilled, kOutlined };

// The button's colours, frame and font at `dpi` in `colors`; the font is made smaller where
// the caption would not fit inside the frame otherwise. In high contrast a filled button is
// framed too, in its text colour, so its edge shows whatever the theme's colours are.
void apply_look(FlatButton* button, Look look, int bold, UINT dpi, const Palette& colors) {
  const bool framed = look == Look::kOutlined || colors.high_contrast;
  const int frame = framed ? line_width(dpi) : 0;
  HFONT font =
      create_fitting_font(scale_length(kButtonFontHeight, dpi), bold, text_bytes(button->text),
                          text_length(button->text), button->format, button->width - 2 * frame, button->height);
  if (look == Look::kFilled) {
    button_restyle(button, font, colors.filled_text, colors.filled_face, 0, frame, colors.filled_text);
  } else {
    button_restyle(button, font, colors.outlined_text, colors.outlined_face, colors.high_contrast ? 0 : 1, frame,
                   colors.outlined_border);
  }
  if (button->background != nullptr) DeleteObject(button->background);
  button->background = CreateSolidBrush(colors.background);
  if (button->window != nullptr) InvalidateRect(button->window, nullptr, TRUE);
}

// A label's colour; it repaints in it.
void color_label(TextLabel* label, COLORREF color) {
  label->text_color = color;
  if (label->window != nullptr) InvalidateRect(label->window, nullptr, TRUE);
}

// Fills the window's client area with its background colour.
LRESULT erase_background(HWND window, HDC dc, COLORREF color) {
  RECT client;
  GetClientRect(window, &client);
  HBRUSH brush = CreateSolidBrush(color);
  if (brush == nullptr) return 0;
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  return 1;
}

// The system's colours or its high-contrast mode changed.
bool colors_changed(UINT message, WPARAM wparam) {
  return message == WM_SYSCOLORCHANGE || message == WM_THEMECHANGED ||
         (message == WM_SETTINGCHANGE && (wparam == SPI_SETHIGHCONTRAST || wparam == 0));
}

RECT bar_rect(const ProgressBar& bar) {
  RECT rect = {bar.x, bar.y, bar.x + bar.width, bar.y + bar.height};
  return rect;
}

void invalidate_bar(ProgressBar* bar) {
  RECT rect = bar_rect(*bar);
  const int margin = scale_length(5, window_dpi(bar->host));
  InflateRect(&rect, margin, margin);
  InvalidateRect(bar->host, &rect, TRUE);
}

void paint_bar(ProgressWindow* pw, HDC dc) {
  ProgressBar& bar = pw->progress.bar;
  if (!control_visible(pw->progress.title.window)) return;
  RECT track = bar_rect(bar);
  FillRect(dc, &track, bar.track);
  int filled = bar.percent * bar.width / 100;
  if (filled > 0) {
    RECT fill = {bar.x, bar.y, bar.x + filled, bar.y + bar.height};
    FillRect(dc, &fill, bar.fill);
  }
}

ByteBuffer* percent_text(int percent) {
  ByteBuffer* text = buffer_new(8);
  if (text == nullptr) return nullptr;
  buffer_append_int(text, percent);
  buffer_append_text(text, "%");
  return text;
}

// Tells assistive tools that `control`'s accessible object changed (its name: the text it
// shows) or asks them to speak it (EVENT_SYSTEM_ALERT).
void announce(HWND control, DWORD event) {
  if (control != nullptr) NotifyWinEvent(event, control, OBJID_CLIENT, CHILDID_SELF);
}

void show_percent(ProgressWindow* pw) {
  label_set_text(&pw->progress.percent, percent_text(pw->progress.bar.percent));
  show_control(pw->progress.percent.window, true);
  invalidate_bar(&pw->progress.bar);
  // The percentage is the progress a screen reader follows: its label's name changes.
  announce(pw->progress.percent.window, EVENT_OBJECT_NAMECHANGE);
}

bool create_progress_panel(ProgressWindow* pw) {
  ProgressPanel& p = pw->progress;
  HWND w = pw->window;
  p.window = w;
  p.bar = {w, 0, 0, 0, 0, 0, nullptr, nullptr};
  const Palette& c = pw->palette;
  return make_label(&p.title, w, load_string_text(IDS_INSTALLING, 100), c.text, kOneLine, progress_label_handler, &p) &&
         make_label(&p.percent, w, percent_text(0), c.text, kOneLineCentred, progress_label_handler, &p) &&
         make_label(&p.subtitle, w, load_string_text(IDS_DO_NOT_CLOSE, 100), c.subtle_text, kWrapped,
                    progress_label_handler, &p);
}

bool create_error_panel(ProgressWindow* pw) {
  ErrorPanel& e = pw->error;
  HWND w = pw->window;
  e.window = w;
  const COLORREF text = pw->palette.text;
  return make_label(&e.title, w, nullptr, text, kWrapped, error_label_handler, &e) &&
         make_label(&e.message, w, nullptr, text, kWrapped, error_label_handler, &e) &&
         make_button(&e.retry, w, kIdRetry, IDS_RETRY) &&
         make_button(&e.join, w, kIdJoinFromBrowser, IDS_JOIN_FROM_BROWSER) &&
         make_button(&e.support, w, kIdGetSupport, IDS_GET_SUPPORT) &&
         make_button(&e.internet_options, w, kIdInternetOptions, IDS_INTERNET_OPTIONS);
}

// The progress panel: title, percentage, bar and subtitle one under the other. f is the
// frame height (the window's top edge lies f above the client area).
struct ProgressLayout {
  Box title;
  Box percent;
  Box bar;
  Box subtitle;
};

ProgressLayout progress_layout(const Frame96& frame) {
  const Box title = {32, 48 - frame.frame, 416, 32};
  const Box percent = {32, title.y + 54, 26, 15};
  const Box bar = {32, percent.y + 25, 416, 6};
  return {title, percent, bar, {32, bar.y + 14, 416, 32}};
}

// The error panel: title and message, and the buttons in one row from the right. Retry keeps
// its place even when hidden; a hidden Join from browser or Get support gives its place away.
struct ErrorLayout {
  Box title;
  Box message;
  Box retry;
  Box join;
  Box support;
  Box internet_options;
};

ErrorLayout error_layout(const Frame96& frame, const ErrorInfo& row) {
  const int y = frame.client_height - 56;
  const int retry_x = frame.client_width - 103;
  const int join_x = retry_x - 175;
  int left = row.show_join_from_browser ? join_x : retry_x;
  const int support_x = left - 133;
  if (row.show_get_support) left = support_x;
  return {{32, 48 - frame.frame, 416, 32}, {32, 92 - frame.frame, 400, 44}, {retry_x, y, 71, 32}, {join_x, y, 155, 32},
          {support_x, y, 113, 32},         {left - 189, y, 169, 32}};
}

// The percentage grows to its widest text where its box is too small for it in its font: the
// designed 26 x 15 pixels clip "50%" and "100%" at every scale.
void place_percent(TextLabel* label, Box box, UINT dpi) {
  Box at = scaled(box, dpi);
  HFONT font = create_ui_font(scale_length(kPercentFont.height, dpi), kPercentFont.bold);
  const SIZE widest = measure_text(font, kWidestPercent, sizeof(kWidestPercent) - 1, label->format, 0x7fff);
  if (widest.cx > at.width) at.width = widest.cx;
  if (widest.cy > at.height) at.height = widest.cy;
  label_move(label, at.x, at.y, at.width, at.height);
  label_set_font(label, font);
}

void lay_out_progress_panel(ProgressWindow* pw, const Frame96& frame) {
  ProgressPanel& p = pw->progress;
  const ProgressLayout layout = progress_layout(frame);
  place_label(&p.title, layout.title, kProgressTitleFont, pw->dpi);
  place_percent(&p.percent, layout.percent, pw->dpi);
  const Box bar = scaled(layout.bar, pw->dpi);
  p.bar.x = bar.x;
  p.bar.y = bar.y;
  p.bar.width = bar.width;
  p.bar.height = bar.height;
  place_label(&p.subtitle, layout.subtitle, kSubtitleFont, pw->dpi);
  const Palette& c = pw->palette;
  color_label(&p.title, c.text);
  color_label(&p.percent, c.text);
  color_label(&p.subtitle, c.subtle_text);
  HBRUSH brushes[] = {p.bar.track, p.bar.fill};
  for (HBRUSH brush : brushes) {
    if (brush != nullptr) DeleteObject(brush);
  }
  p.bar.track = CreateSolidBrush(c.track);
  p.bar.fill = CreateSolidBrush(c.bar);
}

// Places the error panel's controls for the page in pw->row, with the looks of that page:
// Retry filled and bold, but outlined and regular while Open Internet Options is shown.
void lay_out_error_panel(ProgressWindow* pw, const Frame96& frame) {
  ErrorPanel& e = pw->error;
  const UINT dpi = pw->dpi;
  const ErrorLayout layout = error_layout(frame, pw->row);
  place_label(&e.title, layout.title, kErrorTitleFont, dpi);
  place_label(&e.message, layout.message, kMessageFont, dpi);
  place_button(&e.retry, layout.retry, dpi);
  place_button(&e.join, layout.join, dpi);
  place_button(&e.support, layout.support, dpi);
  place_button(&e.internet_options, layout.internet_options, dpi);
  const Palette& c = pw->palette;
  if (pw->row.show_internet_options) {
    apply_look(&e.retry, Look::kOutlined, 0, dpi, c);
  } else {
    apply_look(&e.retry, Look::kFilled, 1, dpi, c);
  }
  apply_look(&e.join, Look::kOutlined, 0, dpi, c);
  apply_look(&e.support, Look::kOutlined, 0, dpi, c);
  apply_look(&e.internet_options, Look::kFilled, 1, dpi, c);
  color_label(&e.title, c.text);
  color_label(&e.message, c.text);
}

Frame96 window_frame(ProgressWindow* pw) { return frame_at_96(pw->window, kWindowWidth, kWindowHeight, pw->dpi); }

// Places every control of both panels for the window's DPI, with the icons of that DPI. A DPI
// change that comes while the window is still being built (its centring can move it to
// another display) leaves the placing to the end of the building.
void lay_out_window(ProgressWindow* pw) {
  if (pw->error.internet_options.window == nullptr) return;
  pw->palette = current_palette();
  const Frame96 frame = window_frame(pw);
  lay_out_progress_panel(pw, frame);
  lay_out_error_panel(pw, frame);
  set_window_icons(pw->window, IDI_OPENER, pw->dpi, &pw->small_icon, &pw->large_icon);
  InvalidateRect(pw->window, nullptr, TRUE);
}

ByteBuffer* error_message_text(const ErrorInfo& info) {
  ByteBuffer* text = load_string_text(info.message_id, kErrorTextMax);
  if (text == nullptr || info.error_code == 0) return text;
  buffer_append_text(text, " (Error Code: ");
  buffer_append_int(text, static_cast<int32_t>(info.error_code));
  buffer_append_text(text, ")");
  return text;
}

void show_error_panel(ProgressWindow* pw, int state, const ErrorInfo* given) {
  ErrorInfo info;
  mem_zero(&info, sizeof(info));
  if (given != nullptr) info = *given;
  ErrorPanel& e = pw->error;
  bool on = state == kStateError;
  if (on) {
    label_set_text(&e.message, error_message_text(info));
    label_set_text(&e.title, load_string_text(info.title_id, kErrorTextMax));
  }
  pw->row = info;
  lay_out_error_panel(pw, window_frame(pw));
  if (e.retry.window != nullptr) InvalidateRect(e.retry.window, nullptr, TRUE);
  show_control(e.retry.window, on && info.show_retry);
  show_control(e.join.window, on && info.show_join_from_browser);
  show_control(e.support.window, on && info.show_get_support);
  show_control(e.internet_options.window, on && info.show_internet_options);
  show_control(e.message.window, on);
  show_control(e.title.window, on);
}

void show_progress_panel(ProgressWindow* pw, int state) {
  ProgressPanel& p = pw->progress;
  bool on = state != kStateError;
  show_control(p.title.window, on);
  show_control(p.subtitle.window, on);
  if (on) {
    show_percent(pw);  // the current value, even when it went down
  } else {
    show_control(p.percent.window, false);
    invalidate_bar(&p.bar);
  }
}

ProgressWindow* window_record(HWND window) { return static_cast<ProgressWindow*>(GetPropA(window, QO_PROP_THIS)); }

// A window moved to a display of another scale: it takes the size the system suggests for the
// new DPI (the system has scaled it already) and `lay_out` places its controls anew.
template <typename Record>
void follow_dpi_change(Record* record, WPARAM wparam, LPARAM lparam, void (*lay_out)(Record*)) {
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  record->dpi = LOWORD(wparam);  // the same horizontally and vertically
  if (suggested != nullptr) {
    SetWindowPos(record->window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  lay_out(record);
}

// ---- keyboard, focus and the focus cue ---------------------------------------------------

// What the keys of one window act on.
struct KeyTarget {
  HWND window;
  HWND buttons[4];  // every button of the window; the hidden ones are skipped
  int count;
  HWND main;    // pressed by Enter while no button has the focus
  HWND cancel;  // pressed by Escape; none: Escape asks to close the window
  bool* cues;   // the window shows the focus
};

// The error page's main button: Retry; where a page offers no Retry, Open Internet Options,
// else its rightmost button.
HWND main_error_button(ErrorPanel& e) {
  if (IsWindowVisible(e.retry.window)) return e.retry.window;
  if (IsWindowVisible(e.internet_options.window)) return e.internet_options.window;
  HWND buttons[] = {e.retry.window, e.join.window, e.support.window, e.internet_options.window};
  return next_tab_stop(buttons, 4, nullptr, true);
}

KeyTarget error_keys(ProgressWindow* pw) {
  ErrorPanel& e = pw->error;
  return {pw->window, {e.retry.window, e.join.window, e.support.window, e.internet_options.window},
          4,          main_error_button(e),
          nullptr,    &pw->cues};
}

KeyTarget leave_keys(LeaveWindow* l) {
  return {l->window, {l->yes.window, l->no.window, nullptr, nullptr}, 2, l->yes.window, l->no.window, &l->cues};
}

void repaint_buttons(const KeyTarget& t) {
  for (int i = 0; i < t.count; ++i) {
    if (t.buttons[i] != nullptr) InvalidateRect(t.buttons[i], nullptr, TRUE);
  }
}

// The keyboard is in use: from now on the window shows where the focus is, as Windows does
// once a key moves the focus. The system's own UI state of the window follows.
void show_cues(const KeyTarget& t) {
  if (*t.cues) return;
  *t.cues = true;
  SendMessageA(t.window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  repaint_buttons(t);
}

// WM_UPDATEUISTATE: the system (or an assistive tool) shows or hides the focus of the window.
void follow_ui_state(const KeyTarget& t, WPARAM wparam) {
  if ((HIWORD(wparam) & UISF_HIDEFOCUS) == 0) return;
  if (LOWORD(wparam) == UIS_CLEAR) {
    *t.cues = true;
  } else if (LOWORD(wparam) == UIS_SET) {
    *t.cues = keyboard_cues_always();
  } else {
    return;
  }
  repaint_buttons(t);
}

// Draws a button of the window, with its focus ring only while the window shows the focus.
void draw_button(const DRAWITEMSTRUCT* item, FlatButton* button, bool cues) {
  if (item == nullptr || button == nullptr) return;
  DRAWITEMSTRUCT shown = *item;
  if (cues) {
    shown.itemState &= ~static_cast<UINT>(ODS_NOFOCUSRECT);
  } else {
    shown.itemState |= ODS_NOFOCUSRECT;
  }
  button_draw(&shown, button);
}

// Acts on a key taken off the queue for `t`'s window; true when it was used up.
bool route_key(const KeyTarget& t, DialogKey key) {
  if (key_shows_cues(key)) show_cues(t);
  switch (key) {
    case DialogKey::kNext:
    case DialogKey::kPrevious: {
      HWND to = next_tab_stop(t.buttons, t.count, GetFocus(), key == DialogKey::kPrevious);
      if (to != nullptr) SetFocus(to);
      return true;
    }
    case DialogKey::kPress: {
      HWND focus = GetFocus();
      press_button(is_tab_stop(t.buttons, t.count, focus) ? focus : t.main);
      return true;
    }
    case DialogKey::kCancel:
      if (t.cancel != nullptr) {
        press_button(t.cancel);
      } else {
        SendMessageA(t.window, WM_CLOSE, 0, 0);
      }
      return true;
    case DialogKey::kClose: PostMessageA(t.window, WM_SYSCOMMAND, SC_CLOSE, 0); return true;
    default: return false;  // Alt goes on to the system's own handling
  }
}

// As a dialog does, a window that gets the focus itself (when it is activated, or brought to
// the front) hands it on to its button: the one that just lost it, else the one that had it
// when the window was last deactivated (or the main button of a new error page). WM_ACTIVATE
// keeps note of that button; WM_SETFOCUS (`lost` is the window that lost the focus) hands the
// focus on; true when it did.
void note_focus(const KeyTarget& t, HWND* kept, WPARAM wparam) {
  HWND focus = GetFocus();
  if (LOWORD(wparam) == WA_INACTIVE && is_tab_stop(t.buttons, t.count, focus)) *kept = focus;
}

bool hand_on_focus(const KeyTarget& t, HWND kept, HWND lost) {
  HWND to = is_tab_stop(t.buttons, t.count, lost) ? lost : kept;
  if (!is_tab_stop(t.buttons, t.count, to)) return false;
  SetFocus(to);
  return true;
}

// After a change of page: a newly shown error page gives its main button the focus (at once
// when the window is in front, else when it is next activated); a button hidden by the change
// gives the focus back to the window.
void settle_focus(ProgressWindow* pw, bool error_page) {
  const KeyTarget t = error_keys(pw);
  HWND focus = GetFocus();
  if (error_page) {
    pw->focus = t.main;
    if (t.main != nullptr && GetForegroundWindow() == pw->window) SetFocus(t.main);
    return;
  }
  pw->focus = nullptr;
  if (focus != nullptr && focus != pw->window && IsChild(pw->window, focus)) {
    SetFocus(pw->window);
  }
}

// A newly shown error page is read out: its title, then its message.
void announce_error_page(ErrorPanel& e) {
  announce(e.title.window, EVENT_OBJECT_NAMECHANGE);
  announce(e.message.window, EVENT_OBJECT_NAMECHANGE);
  announce(e.title.window, EVENT_SYSTEM_ALERT);
  announce(e.message.window, EVENT_SYSTEM_ALERT);
}

// The accessible name of the progress window: the title of the page it shows.
const char* page_title(ProgressWindow* pw) {
  const TextLabel& title = pw->state == kStateError ? pw->error.title : pw->progress.title;
  return title.text != nullptr ? buffer_cstr(title.text) : nullptr;
}

// The leave window's accessible name: the product's.
LRESULT leave_window_object(HWND window, WPARAM wparam, LPARAM lparam) {
  ByteBuffer* name = load_string_text(IDS_ACCESSIBLE_NAME, 100);
  const LRESULT result = accessible_named_object(window, wparam, lparam, buffer_cstr(name));
  buffer_free(name);
  return result;
}

// Messages of both windows about keys, focus, colours and the focus cue; true when answered.
bool common_message(const KeyTarget& t, HWND* kept, UINT message, WPARAM wparam) {
  if (t.window == nullptr) return false;
  switch (message) {
    case WM_ACTIVATE: note_focus(t, kept, wparam); return false;
    case WM_SETFOCUS: return hand_on_focus(t, *kept, reinterpret_cast<HWND>(wparam));
    case WM_UPDATEUISTATE: follow_ui_state(t, wparam); return false;  // the system passes it on to the buttons
    default: return false;
  }
}

// ---- leave window ---------------------------------------------------------

struct LeaveLayout {
  Box question;
  Box no;
  Box yes;
};

LeaveLayout leave_layout(const Frame96& frame) {
  const int no_x = frame.client_width - 67;
  const int row_y = frame.client_height - 48;
  return {{24, 48 - frame.frame, 352, 40}, {no_x, row_y, 43, 24}, {no_x - 62, row_y, 46, 24}};
}

void lay_out_leave_window(LeaveWindow* l) {
  if (l->yes.window == nullptr) return;  // still being built: placed at the end of it
  const LeaveLayout layout = leave_layout(frame_at_96(l->window, kLeaveWidth, kLeaveHeight, l->dpi));
  place_label(&l->question, layout.question, kQuestionFont, l->dpi);
  place_button(&l->no, layout.no, l->dpi);
  place_button(&l->yes, layout.yes, l->dpi);
  l->palette = current_palette();
  apply_look(&l->no, Look::kFilled, 1, l->dpi, l->palette);
  apply_look(&l->yes, Look::kOutlined, 0, l->dpi, l->palette);
  color_label(&l->question, l->palette.text);
  set_window_icons(l->window, IDI_OPENER, l->dpi, &l->small_icon, &l->large_icon);
  InvalidateRect(l->window, nullptr, TRUE);
}

LRESULT CALLBACK leave_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* leave = static_cast<LeaveWindow*>(GetPropA(window, QO_PROP_THIS));
  if (leave == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  if (common_message(leave_keys(leave), &leave->focus, message, wparam)) return 0;
  if (colors_changed(message, wparam)) lay_out_leave_window(leave);
  switch (message) {
    case WM_CLOSE: ShowWindowAsync(window, SW_HIDE); return 0;
    case WM_GETOBJECT: {
      const LRESULT object = leave_window_object(window, wparam, lparam);
      if (object != 0) return object;
      break;
    }
    case WM_ERASEBKGND: return erase_background(window, reinterpret_cast<HDC>(wparam), leave->palette.background);
    case WM_DPICHANGED: follow_dpi_change(leave, wparam, lparam, lay_out_leave_window); return 0;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      FlatButton* button = nullptr;
      if (item != nullptr && item->CtlID == kIdLeaveYes) button = &leave->yes;
      if (item != nullptr && item->CtlID == kIdLeaveNo) button = &leave->no;
      draw_button(item, button, leave->cues);
      break;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kIdLeaveYes) {
        report_button(leave->handle, kButtonLeaveConfirmed);
        PostMessageA(window, WM_CLOSE, 0, 0);
      } else if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kIdLeaveNo) {
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
      break;
    default: break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool build_leave_window(ProgressWindow* pw) {
  LeaveWindow& l = pw->leave;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  register_window_class(instance, IDS_CLASS_LEAVE);
  ByteBuffer* class_name = load_string_text(IDS_CLASS_LEAVE, 100);
  const char* name = buffer_cstr(class_name);
  HWND w = name != nullptr ? CreateWindowExA(0, name, nullptr, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, kLeaveWidth,
                                             kLeaveHeight, nullptr, nullptr, instance, nullptr)
                           : nullptr;
  buffer_free(class_name);
  if (w == nullptr) return false;
  l.window = w;
  l.handle = pw->handle;
  l.dpi = window_dpi(w);
  SetPropA(w, QO_PROP_THIS, &l);
  l.old_proc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&leave_window_proc)));
  center_on_screen(scale_length(kLeaveWidth, l.dpi), scale_length(kLeaveHeight, l.dpi), w);
  l.palette = current_palette();
  l.cues = keyboard_cues_always();
  if (!make_label(&l.question, w, load_string_text(IDS_LEAVE_QUESTION, kErrorTextMax), l.palette.text, kWrapped,
                  leave_label_handler, &l) ||
      !make_button(&l.no, w, kIdLeaveNo, IDS_NO) || !make_button(&l.yes, w, kIdLeaveYes, IDS_YES)) {
    return false;
  }
  lay_out_leave_window(&l);
  return true;
}

void destroy_leave_window(LeaveWindow* l);

// A leave window missing any of its controls is never shown: the user could not answer it.
bool create_leave_window(ProgressWindow* pw) {
  if (build_leave_window(pw)) return true;
  destroy_leave_window(&pw->leave);
  return false;
}

void open_leave_window(ProgressWindow* pw) {
  if (pw->leave.window == nullptr && !create_leave_window(pw)) return;
  HWND leave = pw->leave.window;
  if (!IsWindowVisible(leave)) {
    RECT owner;
    RECT own;
    GetWindowRect(pw->window, &owner);
    GetWindowRect(leave, &own);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    int x = owner.left + ((owner.right - owner.left) - width) / 2;
    int y = owner.top + ((owner.bottom - owner.top) - height) / 2;
    SetWindowPos(leave, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(leave, SW_SHOW);
    announce(pw->leave.question.window, EVENT_SYSTEM_ALERT);
  }
  bring_to_front(leave);
}

void destroy_leave_window(LeaveWindow* l) {
  label_destroy(&l->question);
  button_destroy(&l->yes);
  button_destroy(&l->no);
  if (l->window != nullptr) {
    RemovePropA(l->window, QO_PROP_THIS);
    if (l->old_proc != nullptr) {
      SetWindowLongPtrA(l->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(l->old_proc));
    }
    destroy_window_if_valid(l->window);
  }
  destroy_window_icons(&l->small_icon, &l->large_icon);
  mem_zero(l, sizeof(*l));
}

// ---- progress window ------------------------------------------------------

FlatButton* button_for_id(ErrorPanel* e, UINT id) {
  switch (id) {
    case kIdRetry: return &e->retry;
    case kIdJoinFromBrowser: return &e->join;
    case kIdGetSupport: return &e->support;
    case kIdInternetOptions: return &e->internet_options;
    default: return nullptr;
  }
}

uint32_t code_for_id(UINT id) {
  switch (id) {
    case kIdRetry: return kButtonRetry;
    case kIdJoinFromBrowser: return kButtonJoinFromBrowser;
    case kIdGetSupport: return kButtonGetSupport;
    case kIdInternetOptions: return kButtonInternetOptions;
    default: return 0;
  }
}

LRESULT CALLBACK progress_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ProgressWindow* pw = window_record(window);
  if (pw == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  if (common_message(error_keys(pw), &pw->focus, message, wparam)) return 0;
  if (colors_changed(message, wparam)) lay_out_window(pw);
  switch (message) {
    case WM_ERASEBKGND: return erase_background(window, reinterpret_cast<HDC>(wparam), pw->palette.background);
    case WM_GETOBJECT: {
      const LRESULT object = accessible_named_object(window, wparam, lparam, page_title(pw));
      if (object != 0) return object;
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc != nullptr) paint_bar(pw, dc);
      EndPaint(window, &ps);
      break;
    }
    case WM_CLOSE: open_leave_window(pw); return 0;
    case kMsgActivateExisting: bring_to_front(window); return 0;
    case WM_DPICHANGED: follow_dpi_change(pw, wparam, lparam, lay_out_window); return 0;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      FlatButton* button = item != nullptr ? button_for_id(&pw->error, item->CtlID) : nullptr;
      if (button != nullptr) draw_button(item, button, pw->cues);
      break;
    }
    case WM_COMMAND: {
      uint32_t code = code_for_id(LOWORD(wparam));
      if (HIWORD(wparam) == BN_CLICKED && code != 0) report_button(pw->handle, code);
      break;
    }
    default: break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void destroy_panels(ProgressWindow* pw) {
  ProgressPanel& p = pw->progress;
  label_destroy(&p.title);
  label_destroy(&p.subtitle);
  label_destroy(&p.percent);
  if (p.bar.track != nullptr) DeleteObject(p.bar.track);
  if (p.bar.fill != nullptr) DeleteObject(p.bar.fill);
  mem_zero(&p.bar, sizeof(p.bar));
  ErrorPanel& e = pw->error;
  label_destroy(&e.title);
  label_destroy(&e.message);
  button_destroy(&e.retry);
  button_destroy(&e.join);
  button_destroy(&e.support);
  button_destroy(&e.internet_options);
}

void destroy_main_window(ProgressWindow* pw) {
  if (pw->window == nullptr) return;
  if (pw->old_proc != nullptr) {
    SetWindowLongPtrA(pw->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pw->old_proc));
  }
  RemovePropA(pw->window, QO_PROP_THIS);
  destroy_window_if_valid(pw->window);
  pw->window = nullptr;
  destroy_window_icons(&pw->small_icon, &pw->large_icon);
}

bool create_main_window(ProgressWindow* pw) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  register_window_class(instance, IDS_CLASS_MAIN);
  ByteBuffer* class_name = load_string_text(IDS_CLASS_MAIN, 100);
  const char* name = buffer_cstr(class_name);
  HWND w = name != nullptr ? CreateWindowExA(0, name, nullptr, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr)
                           : nullptr;
  buffer_free(class_name);
  if (w == nullptr) return false;
  pw->window = w;
  SetPropA(w, QO_PROP_THIS, pw);
  pw->old_proc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&progress_window_proc)));
  SetWindowLongPtrA(w, GWL_STYLE, kWindowStyle);
  pw->dpi = window_dpi(w);
  pw->row = kCreationRow;
  pw->palette = current_palette();
  pw->cues = keyboard_cues_always();
  center_on_screen(scale_length(kWindowWidth, pw->dpi), scale_length(kWindowHeight, pw->dpi), w);
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  // A window missing any of its controls is never shown: it could neither report progress
  // nor offer its buttons.
  if (create_progress_panel(pw) && create_error_panel(pw)) {
    lay_out_window(pw);
    return true;
  }
  destroy_panels(pw);
  destroy_main_window(pw);
  return false;
}

// Maps a progress report to the shown percentage; false for unknown kinds.
bool map_progress(int kind, int value, int* percent) {
  int p;
  switch (kind) {
    case kProgressPlain: p = value; break;
    case kProgressDownload: p = value * 8 / 10 + 10; break;
    case kProgressInstall: p = value / 10 + 90; break;
    default: return false;
  }
  *percent = p > 100 ? 100 : p;
  return true;
}

}  // namespace

UiHandle* ui_create(void* user_data, UiButtonCallback callback) {
  if (g_handle != nullptr) return g_handle;
  auto* handle = static_cast<UiHandle*>(heap_alloc(sizeof(UiHandle)));
  if (handle == nullptr) return nullptr;
  mem_zero(handle, sizeof(*handle));
  handle->user_data = user_data;
  handle->callback = callback;
  g_handle = handle;
  auto* pw = static_cast<ProgressWindow*>(heap_alloc(sizeof(ProgressWindow)));
  if (pw == nullptr) {
    ui_destroy(handle);
    return nullptr;
  }
  mem_zero(pw, sizeof(*pw));
  pw->state = 2;
  pw->handle = handle;
  g_window = pw;
  if (!create_main_window(pw)) {
    ui_destroy(handle);  // nothing half-built stays behind
    return nullptr;
  }
  handle->window = pw->window;
  return handle;
}

void ui_destroy(UiHandle* handle) {
  if (!is_current(handle)) return;
  if (g_window != nullptr) {
    destroy_panels(g_window);
    destroy_leave_window(&g_window->leave);
    destroy_main_window(g_window);
    heap_free(g_window);
    g_window = nullptr;
  }
  heap_free(g_handle);
  g_handle = nullptr;
}

int ui_set_state(UiHandle* handle, int state, UiPanelFlags flags, const ErrorInfo* info) {
  if (!is_current(handle)) return 0;
  handle->flags = flags;
  if (g_window == nullptr || g_window->window == nullptr) return 1;
  g_window->state = state;
  show_progress_panel(g_window, state);
  show_error_panel(g_window, state, info);
  settle_focus(g_window, state == kStateError);
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, g_window->window, OBJID_WINDOW, CHILDID_SELF);
  if (state == kStateError) announce_error_page(g_window->error);
  return 1;
}

int ui_get_flags(UiHandle* handle, UiPanelFlags* flags, uint32_t* reserved) {
  if (!is_current(handle)) return 0;
  if (flags != nullptr) *flags = handle->flags;
  if (reserved != nullptr) *reserved = handle->reserved;
  return 1;
}

int ui_show(UiHandle* handle) {
  if (!is_current(handle)) return 0;
  if (handle->window != nullptr) ShowWindow(handle->window, SW_SHOW);
  return 1;
}

int ui_set_progress(UiHandle* handle, int kind, int value) {
  if (!is_current(handle)) return 0;
  ProgressWindow* pw = g_window;
  if (pw == nullptr || pw->window == nullptr || pw->progress.title.window == nullptr) return 1;
  int p = 0;
  if (!map_progress(kind, value, &p)) return 1;
  // Never backwards; nothing while the window is hidden.
  if (p < pw->progress.bar.percent || !IsWindowVisible(pw->window)) return 1;
  pw->progress.bar.percent = p;
  show_percent(pw);
  return 1;
}

int ui_route_key(const MSG* message) {
  ProgressWindow* pw = g_window;
  if (message == nullptr || message->hwnd == nullptr || pw == nullptr) return 0;
  const DialogKey key = dialog_key(*message);
  if (key == DialogKey::kNone) return 0;
  HWND root = GetAncestor(message->hwnd, GA_ROOT);
  if (root == nullptr) return 0;
  if (root == pw->window) return route_key(error_keys(pw), key) ? 1 : 0;
  if (root == pw->leave.window) return route_key(leave_keys(&pw->leave), key) ? 1 : 0;
  return 0;
}

void ui_activate_existing() {
  ByteBuffer* class_name = load_string_text(IDS_CLASS_MAIN, 100);
  const char* name = buffer_cstr(class_name);
  HWND running = name != nullptr ? FindWindowA(name, nullptr) : nullptr;
  if (running != nullptr) PostMessageA(running, kMsgActivateExisting, 0, 0);
  buffer_free(class_name);
}
