#include "ui/progress_window.h"

#include "platform/byte_buffer.h"
#include "ui/controls.h"
#include "ui/display_scale.h"

namespace {

constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 197;
constexpr int kLeaveWidth = 400;
constexpr int kLeaveHeight = 138;
constexpr int kStateError = 4;
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kErrorTextMax = 400;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlue = RGB(14, 113, 235);
constexpr COLORREF kDarkText = RGB(34, 34, 48);
constexpr COLORREF kBorderGrey = RGB(144, 144, 150);
constexpr COLORREF kSubtleText = RGB(96, 96, 110);
constexpr COLORREF kTrack = RGB(224, 229, 237);
constexpr COLORREF kFill = RGB(14, 114, 237);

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
  ErrorInfo row;  // the error page whose button row is laid out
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
bool answer_text_query(TextLabel* label, UINT message, WPARAM wparam, LPARAM lparam,
                       LRESULT* result) {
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
LRESULT progress_label_handler(void* owner, HWND window, UINT message, WPARAM wparam,
                               LPARAM lparam) {
  auto* panel = static_cast<ProgressPanel*>(owner);
  TextLabel* labels[] = {&panel->title, &panel->subtitle, &panel->percent};
  TextLabel* label = find_label(labels, 3, window);
  if (label == nullptr) return 0;
  LRESULT result = 0;
  if (answer_text_query(label, message, wparam, lparam, &result)) return result;
  if (message == WM_PAINT) return paint_label(label, window);
  return 0;
}

LRESULT error_label_handler(void* owner, HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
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

LRESULT leave_label_handler(void* owner, HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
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
bool make_label(TextLabel* label, HWND parent, ByteBuffer* text, COLORREF color, UINT format,
                LabelHandler handler, void* owner) {
  label_init(label, text, color, format, parent, nullptr, handler, owner);
  return label_create(label) != 0;
}

bool make_button(FlatButton* button, HWND parent, uint16_t id, UINT string_id) {
  button_init(button, load_string_text(string_id, 100), parent, id, nullptr,
              CreateSolidBrush(kWhite), kDarkText, kWhite, 1, 1, kBorderGrey);
  return button_create(button) != 0;
}

Box scaled(Box box, UINT dpi) {
  return {scale_length(box.x, dpi), scale_length(box.y, dpi), scale_length(box.width, dpi),
          scale_length(box.height, dpi)};
}

const char* text_bytes(const ByteBuffer* text) {
  return text != nullptr ? reinterpret_cast<const char*>(text->data) : nullptr;
}

int text_length(const ByteBuffer* text) {
  return text != nullptr ? static_cast<int>(text->length) : 0;
}

// The label's font at `dpi`, made smaller where its text would not fit the label otherwise.
void fit_label_font(TextLabel* label, TextFont font, UINT dpi) {
  label_set_font(label, create_fitting_font(scale_length(font.height, dpi), font.bold,
                                            text_bytes(label->text), text_length(label->text),
                                            label->format, label->width, label->height));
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

// The button's colours, frame and font at `dpi`; the font is made smaller where the caption
// would not fit inside the frame otherwise.
void apply_look(FlatButton* button, Look look, int bold, UINT dpi) {
  const int frame = look == Look::kOutlined ? line_width(dpi) : 0;
  HFONT font = create_fitting_font(scale_length(kButtonFontHeight, dpi), bold,
                                   text_bytes(button->text), text_length(button->text),
                                   button->format, button->width - 2 * frame, button->height);
  if (look == Look::kFilled) {
    button_restyle(button, font, kWhite, kBlue, 0, 0, kBorderGrey);
  } else {
    button_restyle(button, font, kDarkText, kWhite, 1, frame, kBorderGrey);
  }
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

void show_percent(ProgressWindow* pw) {
  label_set_text(&pw->progress.percent, percent_text(pw->progress.bar.percent));
  show_control(pw->progress.percent.window, true);
  invalidate_bar(&pw->progress.bar);
}

bool create_progress_panel(ProgressWindow* pw) {
  ProgressPanel& p = pw->progress;
  HWND w = pw->window;
  p.window = w;
  p.bar = {w, 0, 0, 0, 0, 0, CreateSolidBrush(kTrack), CreateSolidBrush(kFill)};
  return make_label(&p.title, w, load_string_text(IDS_INSTALLING, 100), kDarkText, kOneLine,
                    progress_label_handler, &p) &&
         make_label(&p.percent, w, percent_text(0), kDarkText, kOneLineCentred,
                    progress_label_handler, &p) &&
         make_label(&p.subtitle, w, load_string_text(IDS_DO_NOT_CLOSE, 100), kSubtleText,
                    kWrapped, progress_label_handler, &p);
}

bool create_error_panel(ProgressWindow* pw) {
  ErrorPanel& e = pw->error;
  HWND w = pw->window;
  e.window = w;
  return make_label(&e.title, w, nullptr, kDarkText, kWrapped, error_label_handler, &e) &&
         make_label(&e.message, w, nullptr, kDarkText, kWrapped, error_label_handler, &e) &&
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
  return {{32, 48 - frame.frame, 416, 32}, {32, 92 - frame.frame, 400, 44},
          {retry_x, y, 71, 32},            {join_x, y, 155, 32},
          {support_x, y, 113, 32},         {left - 189, y, 169, 32}};
}

// The percentage grows to its widest text where its box is too small for it in its font: the
// designed 26 x 15 pixels clip "50%" and "100%" at every scale.
void place_percent(TextLabel* label, Box box, UINT dpi) {
  Box at = scaled(box, dpi);
  HFONT font = create_ui_font(scale_length(kPercentFont.height, dpi), kPercentFont.bold);
  const SIZE widest =
      measure_text(font, kWidestPercent, sizeof(kWidestPercent) - 1, label->format, 0x7fff);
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
  if (pw->row.show_internet_options) {
    apply_look(&e.retry, Look::kOutlined, 0, dpi);
  } else {
    apply_look(&e.retry, Look::kFilled, 1, dpi);
  }
  apply_look(&e.join, Look::kOutlined, 0, dpi);
  apply_look(&e.support, Look::kOutlined, 0, dpi);
  apply_look(&e.internet_options, Look::kFilled, 1, dpi);
}

Frame96 window_frame(ProgressWindow* pw) {
  return frame_at_96(pw->window, kWindowWidth, kWindowHeight, pw->dpi);
}

// Places every control of both panels for the window's DPI, with the icons of that DPI. A DPI
// change that comes while the window is still being built (its centring can move it to
// another display) leaves the placing to the end of the building.
void lay_out_window(ProgressWindow* pw) {
  if (pw->error.internet_options.window == nullptr) return;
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

ProgressWindow* window_record(HWND window) {
  return static_cast<ProgressWindow*>(GetPropA(window, QO_PROP_THIS));
}

// A window moved to a display of another scale: it takes the size the system suggests for the
// new DPI (the system has scaled it already) and `lay_out` places its controls anew.
template <typename Record>
void follow_dpi_change(Record* record, WPARAM wparam, LPARAM lparam, void (*lay_out)(Record*)) {
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  record->dpi = LOWORD(wparam);  // the same horizontally and vertically
  if (suggested != nullptr) {
    SetWindowPos(record->window, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  lay_out(record);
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
  const LeaveLayout layout =
      leave_layout(frame_at_96(l->window, kLeaveWidth, kLeaveHeight, l->dpi));
  place_label(&l->question, layout.question, kQuestionFont, l->dpi);
  place_button(&l->no, layout.no, l->dpi);
  place_button(&l->yes, layout.yes, l->dpi);
  apply_look(&l->no, Look::kFilled, 1, l->dpi);
  apply_look(&l->yes, Look::kOutlined, 0, l->dpi);
  set_window_icons(l->window, IDI_OPENER, l->dpi, &l->small_icon, &l->large_icon);
  InvalidateRect(l->window, nullptr, TRUE);
}

LRESULT CALLBACK leave_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* leave = static_cast<LeaveWindow*>(GetPropA(window, QO_PROP_THIS));
  if (leave == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_CLOSE:
      ShowWindowAsync(window, SW_HIDE);
      return 0;
    case WM_DPICHANGED:
      follow_dpi_change(leave, wparam, lparam, lay_out_leave_window);
      return 0;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item != nullptr && item->CtlID == kIdLeaveYes) button_draw(item, &leave->yes);
      if (item != nullptr && item->CtlID == kIdLeaveNo) button_draw(item, &leave->no);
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
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool build_leave_window(ProgressWindow* pw) {
  LeaveWindow& l = pw->leave;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  register_window_class(instance, IDS_CLASS_LEAVE);
  ByteBuffer* class_name = load_string_text(IDS_CLASS_LEAVE, 100);
  const char* name = buffer_cstr(class_name);
  HWND w = name != nullptr ? CreateWindowExA(0, name, nullptr, kWindowStyle, CW_USEDEFAULT,
                                             CW_USEDEFAULT, kLeaveWidth, kLeaveHeight, nullptr,
                                             nullptr, instance, nullptr)
                           : nullptr;
  buffer_free(class_name);
  if (w == nullptr) return false;
  l.window = w;
  l.handle = pw->handle;
  l.dpi = window_dpi(w);
  SetPropA(w, QO_PROP_THIS, &l);
  l.old_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&leave_window_proc)));
  center_on_screen(scale_length(kLeaveWidth, l.dpi), scale_length(kLeaveHeight, l.dpi), w);
  if (!make_label(&l.question, w, load_string_text(IDS_LEAVE_QUESTION, kErrorTextMax),
                  kDarkText, kWrapped, leave_label_handler, &l) ||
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
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc != nullptr) paint_bar(pw, dc);
      EndPaint(window, &ps);
      break;
    }
    case WM_CLOSE:
      open_leave_window(pw);
      return 0;
    case kMsgActivateExisting:
      bring_to_front(window);
      return 0;
    case WM_DPICHANGED:
      follow_dpi_change(pw, wparam, lparam, lay_out_window);
      return 0;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      FlatButton* button = item != nullptr ? button_for_id(&pw->error, item->CtlID) : nullptr;
      if (button != nullptr) button_draw(item, button);
      break;
    }
    case WM_COMMAND: {
      uint32_t code = code_for_id(LOWORD(wparam));
      if (HIWORD(wparam) == BN_CLICKED && code != 0) report_button(pw->handle, code);
      break;
    }
    default:
      break;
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
  HWND w = name != nullptr ? CreateWindowExA(0, name, nullptr, kWindowStyle, CW_USEDEFAULT,
                                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                             nullptr, nullptr, instance, nullptr)
                           : nullptr;
  buffer_free(class_name);
  if (w == nullptr) return false;
  pw->window = w;
  SetPropA(w, QO_PROP_THIS, pw);
  pw->old_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&progress_window_proc)));
  SetWindowLongPtrA(w, GWL_STYLE, kWindowStyle);
  pw->dpi = window_dpi(w);
  pw->row = kCreationRow;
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

void ui_activate_existing() {
  ByteBuffer* class_name = load_string_text(IDS_CLASS_MAIN, 100);
  const char* name = buffer_cstr(class_name);
  HWND running = name != nullptr ? FindWindowA(name, nullptr) : nullptr;
  if (running != nullptr) PostMessageA(running, kMsgActivateExisting, 0, 0);
  buffer_free(class_name);
}
