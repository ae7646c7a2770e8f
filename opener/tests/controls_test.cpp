// Window controls: fonts, labels, flat buttons, focus helpers.
#include "ui/controls.h"

#include <gtest/gtest.h>

#include "controls_helpers.h"
#include "platform/byte_buffer.h"

namespace {

constexpr char kParentClass[] = "controls_test_parent";

TextLabel* g_painted_label = nullptr;

LRESULT paint_handler(void* owner, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* label = static_cast<TextLabel*>(owner);
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    label_paint(label, dc);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND make_parent() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kParentClass;
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, kParentClass, "", WS_OVERLAPPEDWINDOW, 100, 100, 420, 160, nullptr, nullptr, wc.hInstance,
                           nullptr);
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);
  return w;
}

// Counts non-white pixels of a client-area rectangle of `window` on screen.
int ink_in(HWND window, RECT area) {
  HDC dc = GetDC(window);
  int ink = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      if (c != CLR_INVALID && c != RGB(255, 255, 255)) ++ink;
    }
  }
  ReleaseDC(window, dc);
  return ink;
}

TEST(Fonts, HeightWeightAndArialFallback) {
  struct Case {
    int height;
    int bold;
    LONG weight;
  } cases[] = {{24, 1, FW_BOLD}, {11, 0, -1}, {14, 1, FW_BOLD}};
  LOGFONTA stock{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock);
  for (const Case& c : cases) {
    HFONT font = create_ui_font(c.height, c.bold);
    ASSERT_NE(font, nullptr);
    LOGFONTA lf{};
    GetObjectA(font, sizeof(lf), &lf);
    EXPECT_EQ(lf.lfHeight, -c.height);
    EXPECT_EQ(lf.lfWeight, c.weight < 0 ? stock.lfWeight : c.weight);
    EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
    // This system has no "Segoe UI": the font falls back to Arial.
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    DeleteObject(font);
  }
}

TEST(Labels, ShorterTextLeavesNoTraceOfLongerText) {
  HWND parent = make_parent();
  TextLabel label{};
  label.x = 10;
  label.y = 10;
  label.width = 380;
  label.height = 30;
  label_init(&label, buffer_new_text("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"), RGB(0, 0, 0),
             DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, parent, create_ui_font(20, 1), paint_handler, &label);
  g_painted_label = &label;
  ASSERT_EQ(label_create(&label), 1);
  pump(200);
  RECT right_part = {200, 10, 390, 40};
  EXPECT_GT(ink_in(parent, right_part), 0);
  label_set_text(&label, buffer_new_text("W"));
  pump(200);
  EXPECT_EQ(ink_in(parent, right_part), 0);
  RECT left_part = {10, 10, 40, 40};
  EXPECT_GT(ink_in(parent, left_part), 0);
  label_set_text_id(&label, 0);  // no text at all
  pump(200);
  EXPECT_EQ(ink_in(parent, left_part), 0);
  label_destroy(&label);
  EXPECT_EQ(label.window, nullptr);
  DestroyWindow(parent);
}

TEST(Labels, WithoutHandlerKeepsStaticBehaviour) {
  HWND parent = make_parent();
  TextLabel label{};
  label.width = 100;
  label.height = 20;
  label_init(&label, nullptr, 0, 0, parent, nullptr, nullptr, nullptr);
  ASSERT_EQ(label_create(&label), 1);
  EXPECT_EQ(GetPropA(label.window, QO_PROP_HANDLER), nullptr);
  EXPECT_NE(GetWindowLongPtrA(label.window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&label_window_proc));
  SetWindowTextA(label.window, "static text");
  char text[32] = {};
  GetWindowTextA(label.window, text, sizeof(text));
  EXPECT_STREQ(text, "static text");
  EXPECT_TRUE(GetWindowLongPtrA(label.window, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  label_destroy(&label);
  DestroyWindow(parent);
}

TEST(Buttons, FilledAndOutlinedLooks) {
  HWND parent = make_parent();
  FlatButton button{};
  button_init(&button, buffer_new_text("Retry"), parent, 501, create_ui_font(14, 1),
              CreateSolidBrush(RGB(255, 255, 255)), RGB(255, 255, 255), RGB(14, 113, 235), 0, 0, RGB(144, 144, 150));
  button.width = 71;
  button.height = 32;
  ASSERT_EQ(button_create(&button), 1);
  EXPECT_EQ(GetDlgCtrlID(button.window), 501);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(button.window, GWL_STYLE)) & (WS_CHILD | WS_TABSTOP | BS_OWNERDRAW),
            static_cast<DWORD>(WS_CHILD | WS_TABSTOP | BS_OWNERDRAW));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 71, 32);
  HGDIOBJ old = SelectObject(dc, bmp);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = 501;
  item.hwndItem = button.window;
  item.hDC = dc;
  item.rcItem = {0, 0, 71, 32};
  ASSERT_EQ(button_draw(&item, &button), 1);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(14, 113, 235));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(14, 113, 235));  // no border
  button_restyle(&button, create_ui_font(14, 0), RGB(34, 34, 48), RGB(255, 255, 255), 1, 1, RGB(144, 144, 150));
  button_draw(&item, &button);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(144, 144, 150));
  EXPECT_EQ(GetPixel(dc, 70, 31), RGB(144, 144, 150));
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255));
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  button_destroy(&button);
  EXPECT_EQ(button.window, nullptr);
  DestroyWindow(parent);
}

TEST(Focus, BringToFrontRestoresMinimisedAndIgnoresChildren) {
  HWND parent = make_parent();
  ShowWindow(parent, SW_MINIMIZE);
  pump(50);
  ASSERT_TRUE(IsIconic(parent));
  bring_to_front(parent);
  pump(50);
  EXPECT_FALSE(IsIconic(parent));
  HWND child = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  HWND before = GetFocus();
  bring_to_front(child);
  EXPECT_EQ(GetFocus(), before);
  bring_to_front(nullptr);
  DestroyWindow(parent);
}

LRESULT CALLBACK other_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

TEST(Focus, GrabFocusWindowReplacesForeignClass) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = other_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "GrabFocusWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = grab_focus_window();
  ASSERT_NE(w, nullptr);
  WNDCLASSA now{};
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "GrabFocusWindow", &now));
  EXPECT_NE(now.lpfnWndProc, &other_proc);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 1);
  EXPECT_EQ(r.bottom - r.top, 1);
  EXPECT_TRUE(GetWindowLongPtrA(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(IsWindowVisible(w));
  destroy_window_if_valid(w);
  EXPECT_FALSE(IsWindow(w));
  destroy_window_if_valid(w);  // no longer a window: nothing happens
}

TEST(Geometry, CentreAndFrameHeight) {
  HWND parent = make_parent();
  center_on_screen(300, 120, parent);
  RECT r;
  GetWindowRect(parent, &r);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 300) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 120) / 2);
  RECT c;
  GetClientRect(parent, &c);
  EXPECT_EQ(frame_height(parent), 120 - c.bottom - GetSystemMetrics(SM_CYBORDER));
  EXPECT_EQ(frame_height(nullptr), 0);
  DestroyWindow(parent);
}

TEST(WindowClasses, RegistersClassNamedByStringTable) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  UnregisterClassA("qlauncheraskleave", instance);
  EXPECT_EQ(register_window_class(instance, 517), 1);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  ASSERT_TRUE(GetClassInfoExA(instance, "qlauncheraskleave", &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_NE(wc.hIcon, nullptr);
  EXPECT_EQ(register_window_class(instance, 517), 0);  // already there
  UnregisterClassA("qlauncheraskleave", instance);
}

}  // namespace
