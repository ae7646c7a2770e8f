#include "ui/controls.h"

#include "resources/resource.h"
#include "platform/byte_buffer.h"
#include "ui/display_scale.h"

namespace {

constexpr char kGrabFocusClass[] = "GrabFocusWindow";
constexpr int kInvalidateMargin = 5;
// The focus ring's gap to the frame and its width, at 96 DPI.
constexpr int kFocusRingGap = 1;
constexpr int kFocusRingWidth = 2;

HINSTANCE instance_of(HWND window) { return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)); }

bool window_exists(HWND window) { return window != nullptr && IsWindow(window); }

// Erases the parent's background under the label (and a margin around it), then the label.
void repaint_label(TextLabel* label) {
  if (window_exists(label->parent)) {
    const int margin = scale_length(kInvalidateMargin, window_dpi(label->parent));
    RECT area = {label->x - margin, label->y - margin, label->x + label->width + margin,
                 label->y + label->height + margin};
    InvalidateRect(label->parent, &area, TRUE);
  }
  // The parent does not clip its children, so the label is repainted after
  // the parent has erased its background underneath.
  if (window_exists(label->window)) InvalidateRect(label->window, nullptr, TRUE);
}

// Moves and sizes a label or button: its record and its window.
template <typename Control>
int move_control(Control* control, int x, int y, int width, int height) {
  if (control == nullptr) return 0;
  control->x = x;
  control->y = y;
  control->width = width;
  control->height = height;
  if (window_exists(control->window)) {
    SetWindowPos(control->window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 1;
}

// The frame of a button: `width` pixels along each edge of `rect`.
void frame_rect(HDC dc, RECT rect, int width, COLORREF color) {
  HBRUSH frame = CreateSolidBrush(color);
  if (frame == nullptr) return;
  for (int i = 0; i < width && rect.right > rect.left && rect.bottom > rect.top; ++i) {
    FrameRect(dc, &rect, frame);
    InflateRect(&rect, -1, -1);
  }
  DeleteObject(frame);
}

// The focus ring: a closed line inside the frame, in the caption's colour, which the looks keep
// readable against the face the ring lies on (white on the blue fill, dark text on white, the
// theme's button text on its button face). Two pixels at 100 % and as much more as the scale.
void draw_focus_ring(HDC dc, RECT rect, const FlatButton* button) {
  const UINT dpi = window_dpi(button->window);
  const int inset = button->border + scale_length(kFocusRingGap, dpi);
  InflateRect(&rect, -inset, -inset);
  frame_rect(dc, rect, scale_length(kFocusRingWidth, dpi), button->text_color);
}

// The colours and frame of a button, as it is first set up and each time it is restyled.
void set_colors(FlatButton* button, COLORREF text_color, COLORREF fill_color, int outline_only, int border,
                COLORREF border_color) {
  button->text_color = text_color;
  button->text_color_focused = text_color;
  button->fill_color = fill_color;
  button->outline_only = outline_only;
  button->border = border;
  button->border_color = border_color;
}

HFONT create_font_with_face(const LOGFONTA& base, const char* face) {
  LOGFONTA lf = base;
  mem_zero(lf.lfFaceName, sizeof(lf.lfFaceName));
  lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
  return CreateFontIndirectA(&lf);
}

// GDI hands out a substitute face instead of failing when the face is not
// installed; ask which face the font really selects.
bool font_has_face(HFONT font, const char* face) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return true;  // cannot tell: keep the font
  HGDIOBJ old = SelectObject(dc, font);
  char actual[LF_FACESIZE] = {};
  int got = GetTextFaceA(dc, LF_FACESIZE, actual);
  SelectObject(dc, old);
  DeleteDC(dc);
  return got == 0 || lstrcmpiA(actual, face) == 0;
}

}  // namespace

int label_init(TextLabel* label, ByteBuffer* text, COLORREF text_color, UINT format, HWND parent, HFONT font,
               LabelHandler handler, void* owner) {
  if (label == nullptr) {
    buffer_free(text);
    return 0;
  }
  label->text = text;
  label->text_color = text_color;
  label->format = format;
  label->parent = parent;
  label->font = font;
  label->handler = handler;
  label->owner = owner;
  return 1;
}

int label_create(TextLabel* label) {
  if (label == nullptr) return 0;
  HWND window =
      CreateWindowExA(WS_EX_TRANSPARENT, "STATIC", nullptr, WS_CHILD | WS_VISIBLE, label->x, label->y, label->width,
                      label->height, label->parent, nullptr, instance_of(label->parent), nullptr);
  if (window == nullptr) return 0;
  label->window = window;
  if (label->handler != nullptr) {
    SetPropA(window, QO_PROP_HANDLER, reinterpret_cast<HANDLE>(label->handler));
    SetPropA(window, QO_PROP_HANDLER_OWNER, static_cast<HANDLE>(label->owner));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&label_window_proc));
  }
  return 1;
}

LRESULT CALLBACK label_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto handler = reinterpret_cast<LabelHandler>(GetPropA(window, QO_PROP_HANDLER));
  void* owner = GetPropA(window, QO_PROP_HANDLER_OWNER);
  if (handler == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  return handler(owner, window, message, wparam, lparam);
}

void label_paint(TextLabel* label, HDC dc) {
  if (label == nullptr || dc == nullptr || !window_exists(label->window)) return;
  RECT rect;
  GetClientRect(label->window, &rect);
  SetBkMode(dc, TRANSPARENT);
  if (label->text == nullptr || label->text->length == 0) return;
  HGDIOBJ old_font = SelectObject(dc, label->font);
  SetTextColor(dc, label->text_color);
  DrawTextA(dc, reinterpret_cast<const char*>(label->text->data), static_cast<int>(label->text->length), &rect,
            label->format);
  SelectObject(dc, old_font);
}

int label_set_text(TextLabel* label, ByteBuffer* text) {
  if (label == nullptr) {
    buffer_free(text);
    return 0;
  }
  buffer_free(label->text);
  label->text = text;
  repaint_label(label);
  return 1;
}

int label_set_text_id(TextLabel* label, UINT string_id) {
  if (label == nullptr || !window_exists(label->window)) return 0;
  return label_set_text(label, string_id == 0 ? nullptr : load_string_text(string_id, 400));
}

int label_set_font(TextLabel* label, HFONT font) {
  if (label == nullptr) {
    if (font != nullptr) DeleteObject(font);
    return 0;
  }
  if (label->font != nullptr && label->font != font) DeleteObject(label->font);
  label->font = font;
  repaint_label(label);
  return 1;
}

int label_move(TextLabel* label, int x, int y, int width, int height) {
  return move_control(label, x, y, width, height);
}

void label_destroy(TextLabel* label) {
  if (label == nullptr) return;
  if (label->window != nullptr) {
    RemovePropA(label->window, QO_PROP_HANDLER);
    RemovePropA(label->window, QO_PROP_HANDLER_OWNER);
    SetWindowLongPtrA(label->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
    DestroyWindow(label->window);
  }
  if (label->font != nullptr) DeleteObject(label->font);
  buffer_free(label->text);
  mem_zero(label, sizeof(*label));
}

int button_init(FlatButton* button, ByteBuffer* text, HWND parent, uint16_t control_id, HFONT font, HBRUSH background,
                COLORREF text_color, COLORREF fill_color, int outline_only, int border, COLORREF border_color) {
  if (button == nullptr) {
    buffer_free(text);
    return 0;
  }
  button->text = text;
  button->parent = parent;
  button->control_id = control_id;
  button->style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
  button->font = font;
  button->background = background;
  button->format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  set_colors(button, text_color, fill_color, outline_only, border, border_color);
  return 1;
}

int button_create(FlatButton* button) {
  if (button == nullptr) return 0;
  const char* caption = button->text != nullptr ? buffer_cstr(button->text) : nullptr;
  HWND window = CreateWindowExA(0, "button", caption != nullptr ? caption : "", button->style, button->x, button->y,
                                button->width, button->height, button->parent,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(button->control_id)),
                                instance_of(button->parent), nullptr);
  if (window == nullptr) return 0;
  button->window = window;
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(button->font), TRUE);
  return 1;
}

int button_draw(const DRAWITEMSTRUCT* item, FlatButton* button) {
  if (item == nullptr || button == nullptr || !window_exists(button->window)) return 0;
  HDC dc = item->hDC;
  RECT rect = item->rcItem;
  COLORREF color =
      (item->itemState & (ODS_FOCUS | ODS_INACTIVE)) != 0 ? button->text_color_focused : button->text_color;
  SetBkMode(dc, TRANSPARENT);
  if (button->background != nullptr) FillRect(dc, &rect, button->background);
  if (!button->outline_only) {
    HBRUSH fill = CreateSolidBrush(button->fill_color);
    if (fill != nullptr) {
      FillRect(dc, &rect, fill);
      DeleteObject(fill);
    }
  }
  // The frame goes over the fill, so a filled button can be framed too (in high contrast).
  if (button->border > 0) frame_rect(dc, rect, button->border, button->border_color);
  if ((item->itemState & ODS_FOCUS) != 0 && (item->itemState & ODS_NOFOCUSRECT) == 0) {
    draw_focus_ring(dc, rect, button);
  }
  if (button->text != nullptr && button->text->length > 0) {
    HGDIOBJ old_font = SelectObject(dc, button->font);
    SetTextColor(dc, color);
    DrawTextA(dc, reinterpret_cast<const char*>(button->text->data), static_cast<int>(button->text->length), &rect,
              button->format);
    SelectObject(dc, old_font);
  }
  return 1;
}

int button_restyle(FlatButton* button, HFONT font, COLORREF text_color, COLORREF fill_color, int outline_only,
                   int border, COLORREF border_color) {
  if (button == nullptr) {
    if (font != nullptr) DeleteObject(font);
    return 0;
  }
  if (button->font != nullptr && button->font != font) DeleteObject(button->font);
  button->font = font;
  set_colors(button, text_color, fill_color, outline_only, border, border_color);
  if (window_exists(button->window)) {
    SendMessageA(button->window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return 1;
}

int button_move(FlatButton* button, int x, int y, int width, int height) {
  return move_control(button, x, y, width, height);
}

void button_destroy(FlatButton* button) {
  if (button == nullptr) return;
  destroy_window_if_valid(button->window);
  if (button->font != nullptr) DeleteObject(button->font);
  if (button->background != nullptr) DeleteObject(button->background);
  buffer_free(button->text);
  mem_zero(button, sizeof(*button));
}

HFONT create_ui_font(int pixel_height, int bold) {
  LOGFONTA base;
  mem_zero(&base, sizeof(base));
  HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
  if (stock != nullptr) GetObjectA(stock, sizeof(base), &base);
  base.lfCharSet = ANSI_CHARSET;
  base.lfHeight = -pixel_height;
  if (bold) base.lfWeight = FW_BOLD;
  HFONT font = create_font_with_face(base, "Segoe UI");
  // Also fall back when "Segoe UI" is not installed and GDI would quietly
  // substitute another face: the windows are designed for Arial metrics.
  if (font != nullptr && !font_has_face(font, "Segoe UI")) {
    DeleteObject(font);
    font = nullptr;
  }
  if (font == nullptr) font = create_font_with_face(base, "Arial");
  return font;
}

SIZE measure_text(HFONT font, const char* text, int length, UINT format, int width) {
  SIZE size = {0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr || font == nullptr) {
    if (dc != nullptr) DeleteDC(dc);
    return size;
  }
  HGDIOBJ old = SelectObject(dc, font);
  RECT box = {0, 0, width, 0};
  if (text != nullptr && length > 0) {
    // Placing flags would move the measured box within the zero-height one given.
    DrawTextA(dc, text, length, &box, (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  } else {
    TEXTMETRICA metrics;
    if (GetTextMetricsA(dc, &metrics)) box.bottom = metrics.tmHeight;
    box.right = 0;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  size.cx = box.right - box.left;
  size.cy = box.bottom - box.top;
  return size;
}

HFONT create_fitting_font(int pixel_height, int bold, const char* text, int length, UINT format, int width,
                          int height) {
  const int smallest = pixel_height - pixel_height / 4;
  HFONT font = create_ui_font(pixel_height, bold);
  for (int h = pixel_height; font != nullptr && text != nullptr && length > 0 && h > smallest;) {
    SIZE size = measure_text(font, text, length, format, width);
    if (size.cx <= width && size.cy <= height) break;
    HFONT smaller = create_ui_font(--h, bold);
    if (smaller == nullptr) break;
    DeleteObject(font);
    font = smaller;
  }
  return font;
}

int register_window_class(HINSTANCE instance, UINT string_id) {
  ByteBuffer* name = load_string_text(string_id, 100);
  const char* class_name = buffer_cstr(name);
  if (class_name == nullptr) {
    buffer_free(name);
    return 0;
  }
  WNDCLASSEXA wc;
  mem_zero(&wc, sizeof(wc));
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_OPENER));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = CreateSolidBrush(RGB(255, 255, 255));
  wc.lpszClassName = class_name;
  ATOM atom = RegisterClassExA(&wc);
  if (atom == 0 && wc.hbrBackground != nullptr) DeleteObject(wc.hbrBackground);
  buffer_free(name);
  return atom != 0 ? 1 : 0;
}

void center_on_screen(int width, int height, HWND window) {
  if (window == nullptr) return;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, nullptr, x, y, width, height, SWP_NOOWNERZORDER | SWP_NOZORDER);
}

int frame_height(HWND window) {
  if (window == nullptr) return 0;
  RECT outer;
  RECT inner;
  if (!GetWindowRect(window, &outer) || !GetClientRect(window, &inner)) return 0;
  return (outer.bottom - outer.top) - (inner.bottom - inner.top) - GetSystemMetrics(SM_CYBORDER);
}

void bring_to_front(HWND window) {
  if (window == nullptr || !IsWindowVisible(window)) return;
  if ((GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) != 0) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  DWORD own_thread = GetCurrentThreadId();
  HWND foreground = GetForegroundWindow();
  DWORD foreground_thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  BOOL attached = FALSE;
  if (foreground_thread != 0 && foreground_thread != own_thread) {
    attached = AttachThreadInput(foreground_thread, own_thread, TRUE);
  }
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(window);
  if (attached) AttachThreadInput(foreground_thread, own_thread, FALSE);
  SetFocus(window);
  SetActiveWindow(window);
}

HWND grab_focus_window() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA existing;
  mem_zero(&existing, sizeof(existing));
  bool registered = GetClassInfoA(instance, kGrabFocusClass, &existing) != 0;
  if (registered && existing.lpfnWndProc != DefWindowProcA) {
    UnregisterClassA(kGrabFocusClass, instance);
    registered = false;
  }
  if (!registered) {
    WNDCLASSA wc;
    mem_zero(&wc, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = kGrabFocusClass;
    RegisterClassA(&wc);
  }
  HWND window =
      CreateWindowExA(WS_EX_TOOLWINDOW, kGrabFocusClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  UpdateWindow(window);
  ShowWindow(window, SW_SHOW);
  bring_to_front(window);
  return window;
}

void destroy_window_if_valid(HWND window) {
  if (window != nullptr && IsWindow(window)) DestroyWindow(window);
}
