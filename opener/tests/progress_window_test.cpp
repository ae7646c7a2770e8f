// Progress window: layout, texts, progress mapping, button row, leave window.
#include "ui/progress_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls_helpers.h"
#include "platform/byte_buffer.h"
#include "ui/controls.h"

namespace {

// The worker's flags words while downloading and on an error page.
constexpr UiPanelFlags kDownloading{34};
// Both values go to ui_set_state together with a panel number: kDownloading with panel 2 and no
// ErrorInfo, kError with panel 4 and an ErrorInfo. ui_get_flags must hand the same value back.
constexpr UiPanelFlags kError{22};

std::string text_of(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

// A snapshot of one control at the time of the enumeration. Text, rectangle and visibility do not
// follow later changes, so a test calls children() again after each state change; only `window`
// can still be asked for live values.
struct Child {
  HWND window;
  std::string cls;
  std::string text;
  RECT rect;  // client coordinates of the parent
  bool visible;
  int id;
};

// EnumChildWindows calls this once per control. `param` carries the address of the caller's
// vector, and returning TRUE keeps the enumeration going.
BOOL CALLBACK collect(HWND window, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<Child>*>(param);
  Child c{};
  c.window = window;
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof(cls));
  c.cls = cls;
  c.text = text_of(window);
  GetWindowRect(window, &c.rect);
  // GetWindowRect gives screen coordinates. A null source window means "from the screen", and the
  // count of 2 converts both corners of the RECT, which is laid out like two POINTs.
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&c.rect), 2);
  // IsWindowVisible would also be false whenever the parent is hidden. The style bit tells what
  // was decided for this control alone.
  c.visible = (GetWindowLongPtrA(window, GWL_STYLE) & WS_VISIBLE) != 0;
  c.id = GetDlgCtrlID(window);
  out->push_back(c);
  return TRUE;
}

// The enumeration ends before EnumChildWindows returns, so passing the address of a local is fine.
// Hidden controls are included, which lets tests check that a button exists but is not shown.
std::vector<Child> children(HWND parent) {
  std::vector<Child> out;
  EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

// The match is exact and the first one wins. The result points into `all`, so the vector must be
// kept in a variable for as long as the pointer is used.
const Child* find_text(const std::vector<Child>& all, const std::string& text) {
  for (const Child& c : all) {
    if (c.text == text) return &c;
  }
  return nullptr;
}

// The class test keeps a static text or other control that happens to have the same id from being
// taken for the button.
const Child* find_id(const std::vector<Child>& all, int id) {
  for (const Child& c : all) {
    if (c.id == id && c.cls == "Button") return &c;
  }
  return nullptr;
}

// Controls without text are left out, so the size of the result counts visible texts, not visible
// controls.
std::vector<std::string> visible_texts(HWND parent) {
  std::vector<std::string> out;
  for (const Child& c : children(parent)) {
    if (c.visible && !c.text.empty()) out.push_back(c.text);
  }
  return out;
}

// The size `text` takes on one line in the font `control` answers WM_GETFONT with.
SIZE text_size(HWND control, const char* text) {
  auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  HDC dc = CreateCompatibleDC(nullptr);
  // A font must not stay selected in a DC that is being deleted, so the previous object is kept
  // and put back before DeleteDC. The font itself belongs to the control and is not deleted here.
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text, static_cast<int>(strlen(text)), &size);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  size.cy = metrics.tmHeight;
  SelectObject(dc, old);
  DeleteDC(dc);
  return size;
}

// A negative lfHeight is a character height in pixels without internal leading, so text twice as
// large goes from -13 to -26.
LONG font_height(HWND control) {
  auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  LOGFONTA lf{};
  GetObjectA(font, sizeof(lf), &lf);
  return lf.lfHeight;
}

struct Recorder {
  std::vector<uint32_t> codes;
};

void record_button(void* user_data, uint32_t code) { static_cast<Recorder*>(user_data)->codes.push_back(code); }

class ProgressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = ui_create(&recorder_, record_button);
    ASSERT_NE(handle_, nullptr);
    ASSERT_NE(handle_->window, nullptr);
    ASSERT_EQ(ui_set_state(handle_, 2, kDownloading, nullptr), 1);
    ASSERT_EQ(ui_show(handle_), 1);
    pump(50);
  }
  void TearDown() override {
    ui_destroy(handle_);
    HWND leave = FindWindowA("qlauncheraskleave", nullptr);
    EXPECT_EQ(leave, nullptr);
  }
  std::string percent_text() {
    for (const Child& c : children(handle_->window)) {
      if (c.visible && !c.text.empty() && c.text.back() == '%') return c.text;
    }
    return "";
  }
  ErrorInfo info(uint32_t message, uint32_t title, uint32_t code, uint32_t retry, uint32_t join, uint32_t support,
                 uint32_t inet) {
    return ErrorInfo{message, title, code, retry, join, support, inet};
  }
  Recorder recorder_;
  UiHandle* handle_ = nullptr;
};

TEST_F(ProgressWindowTest, OpensCentredWithProgressPanelTexts) {
  HWND w = handle_->window;
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof(cls));
  EXPECT_STREQ(cls, "qlaunchermain");
  EXPECT_EQ(text_of(w), "");
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 480);
  EXPECT_EQ(r.bottom - r.top, 197);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 480) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 197) / 2);
  LONG_PTR style = GetWindowLongPtrA(w, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  auto all = children(w);
  const Child* title = find_text(all, "Installing Quon...");
  const Child* percent = find_text(all, "0%");
  const Child* subtitle = find_text(all, "Please do not close this window");
  ASSERT_TRUE(title && percent && subtitle);
  EXPECT_TRUE(title->visible && percent->visible && subtitle->visible);
  // The expected tops are measured from the top of the whole window, while Child::rect is relative
  // to the client area, so the frame height is subtracted. The subtitle, for instance, sits 48 +
  // 54 + 25 + 14 = 141 below the window's top edge.
  int f = frame_height(w);
  EXPECT_EQ(title->rect.left, 32);
  EXPECT_EQ(title->rect.top, 48 - f);
  EXPECT_EQ(title->rect.right - title->rect.left, 416);
  EXPECT_EQ(percent->rect.top, 48 - f + 54);
  EXPECT_EQ(subtitle->rect.top, 48 - f + 54 + 25 + 14);
  // The percentage is at least 26 x 15 and as large as its widest text, "100%", in its font.
  SIZE widest = text_size(percent->window, "100%");
  EXPECT_EQ(percent->rect.right - percent->rect.left, std::max<LONG>(26, widest.cx));
  EXPECT_EQ(percent->rect.bottom - percent->rect.top, std::max<LONG>(15, widest.cy));
  // No error control is visible on the progress panel.
  for (int id : {501, 504, 518, 522}) {
    const Child* b = find_id(all, id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_FALSE(b->visible) << id;
  }
}

TEST_F(ProgressWindowTest, ProgressMappingNeverGoesBackwards) {
  struct Step {
    int kind;
    int value;
    const char* shown;
  } steps[] = {
      {0, 5, "5%"},  {1, 0, "10%"},  {1, 50, "50%"}, {0, 20, "50%"},   {3, 99, "50%"},   {1, 100, "90%"},
      {2, 0, "90%"}, {2, 55, "95%"}, {1, 10, "95%"}, {2, 500, "100%"}, {0, 250, "100%"},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(ui_set_progress(handle_, s.kind, s.value), 1);
    EXPECT_EQ(percent_text(), s.shown) << "kind " << s.kind << " value " << s.value;
  }
}

// Progress that arrives while the window is hidden is dropped, not kept for later: after showing
// it again the text is still 0%, not 50%.
TEST_F(ProgressWindowTest, ProgressIgnoredWhileHidden) {
  ShowWindow(handle_->window, SW_HIDE);
  ui_set_progress(handle_, 1, 50);
  ShowWindow(handle_->window, SW_SHOW);
  EXPECT_EQ(percent_text(), "0%");
}

TEST_F(ProgressWindowTest, ErrorPageShowsTextsCodeAndButtons) {
  ui_set_progress(handle_, 1, 50);
  ErrorInfo e = info(509, 508, 1010, 1, 0, 1, 0);
  ASSERT_EQ(ui_set_state(handle_, 4, kError, &e), 1);
  auto texts = visible_texts(handle_->window);
  std::vector<std::string> want = {"Network Connection failed",
                                   "Please check your network and try again. (Error Code: 1010)", "Retry",
                                   "Get support"};
  for (const auto& t : want) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  }
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Installing Quon..."), texts.end());
  EXPECT_EQ(percent_text(), "");
  UiPanelFlags flags = UiPanelFlags::kNone;
  EXPECT_EQ(ui_get_flags(handle_, &flags, nullptr), 1);
  EXPECT_EQ(flags, kError);
  // Back to the progress panel: the last percentage shows again.
  ASSERT_EQ(ui_set_state(handle_, 2, kDownloading, nullptr), 1);
  EXPECT_EQ(percent_text(), "50%");
  EXPECT_TRUE(visible_texts(handle_->window).size() == 3u);
}

TEST_F(ProgressWindowTest, CodeZeroAndDoubleAmpersandTitle) {
  ErrorInfo e = info(521, 520, 0, 1, 0, 0, 1);
  ui_set_state(handle_, 4, kError, &e);
  auto texts = visible_texts(handle_->window);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Installing Quon requires TLS 1.1&&1.2"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Open Internet Options > Advanced to enable. Then click Retry to continue."),
            texts.end());
}

TEST_F(ProgressWindowTest, ButtonRowFromTheRight) {
  RECT client;
  GetClientRect(handle_->window, &client);
  int rx = client.right - 103;
  int y = client.bottom - 56;
  struct Row {
    uint32_t retry, join, support, inet;
    int support_x, inet_x;
  } rows[] = {
      {1, 0, 1, 0, rx - 133, -1},       {1, 1, 1, 0, rx - 175 - 133, -1},
      {1, 0, 0, 1, -1, rx - 189},       {0, 0, 1, 1, rx - 133, rx - 133 - 189},
      {1, 1, 0, 1, -1, rx - 175 - 189},
  };
  for (const Row& r : rows) {
    ErrorInfo e = info(107, 502, 5, r.retry, r.join, r.support, r.inet);
    ui_set_state(handle_, 4, kError, &e);
    auto all = children(handle_->window);
    const Child* retry = find_id(all, 501);
    const Child* join = find_id(all, 504);
    const Child* support = find_id(all, 518);
    const Child* inet = find_id(all, 522);
    ASSERT_TRUE(retry && join && support && inet);
    EXPECT_EQ(retry->visible, r.retry != 0);
    EXPECT_EQ(join->visible, r.join != 0);
    EXPECT_EQ(support->visible, r.support != 0);
    EXPECT_EQ(inet->visible, r.inet != 0);
    EXPECT_EQ(retry->rect.left, rx);
    EXPECT_EQ(retry->rect.top, y);
    EXPECT_EQ(retry->rect.right - retry->rect.left, 71);
    if (r.join) EXPECT_EQ(join->rect.left, rx - 175);
    if (r.support) EXPECT_EQ(support->rect.left, r.support_x);
    if (r.inet) EXPECT_EQ(inet->rect.left, r.inet_x);
  }
}

// A move to a display of another scale: WM_DPICHANGED with the rectangle the system suggests.
// The window takes that rectangle and lays every control out again for the new DPI, fonts
// included; moving back gives the 100 % layout exactly.
TEST_F(ProgressWindowTest, DpiChangeLaysTheWindowOutAgain) {
  ErrorInfo e = info(509, 508, 1010, 1, 0, 1, 0);
  ui_set_state(handle_, 4, kError, &e);
  HWND w = handle_->window;
  RECT at96;
  GetWindowRect(w, &at96);
  const auto before = children(w);
  const Child* message96 = find_text(before, "Please check your network and try again. (Error Code: 1010)");
  ASSERT_NE(message96, nullptr);
  EXPECT_EQ(font_height(message96->window), -13);

  // Twice 480 x 197, moved left by 240 and up by 98 so that the window grows around its centre.
  RECT suggested = {at96.left - 240, at96.top - 98, at96.left - 240 + 960, at96.top - 98 + 394};
  SendMessageA(w, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  pump(50);
  RECT at192;
  GetWindowRect(w, &at192);
  EXPECT_EQ(at192.left, suggested.left);
  EXPECT_EQ(at192.right - at192.left, 960);
  EXPECT_EQ(at192.bottom - at192.top, 394);
  const auto scaled = children(w);
  ASSERT_EQ(scaled.size(), before.size());
  // Controls are paired by index, which works because both lists come from the same enumeration
  // order. Hidden controls are compared too, and the tolerance of 1 allows for rounding of scaled
  // coordinates.
  for (size_t i = 0; i < before.size(); ++i) {
    const RECT& a = before[i].rect;
    const RECT& b = scaled[i].rect;
    EXPECT_NEAR(b.left, 2 * a.left, 1) << before[i].text;
    EXPECT_NEAR(b.top, 2 * a.top, 1) << before[i].text;
    EXPECT_NEAR(b.right - b.left, 2 * (a.right - a.left), 1) << before[i].text;
    EXPECT_NEAR(b.bottom - b.top, 2 * (a.bottom - a.top), 1) << before[i].text;
  }
  // The handle was taken before the change, so this also shows that the control was kept and given
  // a new font instead of being created again.
  EXPECT_EQ(font_height(message96->window), -26);

  SendMessageA(w, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&at96));
  pump(50);
  RECT back;
  GetWindowRect(w, &back);
  EXPECT_TRUE(EqualRect(&back, &at96));
  const auto after = children(w);
  ASSERT_EQ(after.size(), before.size());
  // No tolerance here: a layout computed from the already scaled rectangles could drift by a
  // pixel, while one computed from the base values comes back exactly.
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_TRUE(EqualRect(&after[i].rect, &before[i].rect)) << before[i].text;
  }
  EXPECT_EQ(font_height(message96->window), -13);
}

TEST_F(ProgressWindowTest, ButtonsReportTheirCodes) {
  ErrorInfo e = info(107, 502, 5, 1, 1, 1, 1);
  ui_set_state(handle_, 4, kError, &e);
  auto all = children(handle_->window);
  // BM_CLICK is sent, not posted, so each click has been handled before the next one and the codes
  // arrive in the order of the ids: 501 gives 16, 504 gives 64, 518 gives 128 and 522 gives 256.
  for (int id : {501, 504, 518, 522}) SendMessageA(find_id(all, id)->window, BM_CLICK, 0, 0);
  EXPECT_EQ(recorder_.codes, (std::vector<uint32_t>{16, 64, 128, 256}));
}

TEST_F(ProgressWindowTest, CloseOpensLeaveWindowNoHidesYesReports) {
  SendMessageA(handle_->window, WM_CLOSE, 0, 0);
  pump(50);
  ASSERT_TRUE(IsWindow(handle_->window));
  HWND leave = FindWindowA("qlauncheraskleave", nullptr);
  ASSERT_NE(leave, nullptr);
  EXPECT_TRUE(IsWindowVisible(leave));
  RECT lr, pr;
  GetWindowRect(leave, &lr);
  GetWindowRect(handle_->window, &pr);
  EXPECT_EQ(lr.right - lr.left, 400);
  EXPECT_EQ(lr.bottom - lr.top, 138);
  EXPECT_NEAR((lr.left + lr.right) / 2, (pr.left + pr.right) / 2, 1);
  EXPECT_NEAR((lr.top + lr.bottom) / 2, (pr.top + pr.bottom) / 2, 1);
  auto all = children(leave);
  ASSERT_NE(find_text(all, "Are you sure you want to close this window? Installation will be canceled."), nullptr);
  const Child* yes = find_id(all, 511);
  const Child* no = find_id(all, 510);
  ASSERT_TRUE(yes && no);
  EXPECT_EQ(no->text, "No");
  EXPECT_EQ(yes->text, "Yes");
  EXPECT_EQ(yes->rect.left, no->rect.left - 62);
  SendMessageA(no->window, BM_CLICK, 0, 0);
  pump(50);
  EXPECT_FALSE(IsWindowVisible(leave));
  EXPECT_TRUE(recorder_.codes.empty());
  // Its own close box only hides it; it is reused on the next attempt.
  SendMessageA(handle_->window, WM_CLOSE, 0, 0);
  EXPECT_EQ(FindWindowA("qlauncheraskleave", nullptr), leave);
  SendMessageA(leave, WM_CLOSE, 0, 0);
  pump(50);
  EXPECT_FALSE(IsWindowVisible(leave));
  EXPECT_TRUE(IsWindow(leave));
  SendMessageA(handle_->window, WM_CLOSE, 0, 0);
  SendMessageA(yes->window, BM_CLICK, 0, 0);
  pump(50);
  EXPECT_EQ(recorder_.codes, std::vector<uint32_t>{2});
  EXPECT_FALSE(IsWindowVisible(leave));
}

// ui_activate_existing takes no handle, so it has to find the window by itself. The pump gives the
// window time to handle what it is sent before its state is checked.
TEST_F(ProgressWindowTest, ActivateExistingRestoresMinimisedWindow) {
  ShowWindow(handle_->window, SW_MINIMIZE);
  pump(50);
  ASSERT_TRUE(IsIconic(handle_->window));
  ui_activate_existing();
  pump(100);
  EXPECT_FALSE(IsIconic(handle_->window));
}

// No window exists when this starts, and `other` did not come from ui_create. The calls that
// return a result must answer 0 instead of acting on it.
TEST(ProgressWindowHandle, WrongHandleIsRefused) {
  UiHandle other{};
  UiPanelFlags flags = UiPanelFlags::kNone;
  EXPECT_EQ(ui_set_state(&other, 2, kDownloading, nullptr), 0);
  EXPECT_EQ(ui_get_flags(&other, &flags, nullptr), 0);
  EXPECT_EQ(ui_show(&other), 0);
  EXPECT_EQ(ui_set_progress(&other, 0, 5), 0);
  ui_destroy(&other);  // not the current handle: nothing happens
  UiHandle* a = ui_create(nullptr, nullptr);
  EXPECT_EQ(ui_create(nullptr, nullptr), a);  // created once and reused
  ui_destroy(a);
}

// --- windows whose controls cannot all be created --------------------------------------

// A CBT hook of this thread refuses the n-th child window (control) created; 0 refuses none.
int g_refuse_child = 0;
// Counts only while a ChildRefusal is installed, and starts again from 0 with each one.
int g_children_created = 0;

LRESULT CALLBACK refuse_nth_child(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    const auto* create = reinterpret_cast<const CBT_CREATEWNDA*>(lparam);
    // The order of the tests matters: top-level windows never reach the increment, so only
    // controls are counted. The count is at least 1 when compared, so 0 refuses none. With 2, the
    // first control passes, the second is refused and later ones pass again. A non-zero return
    // makes CreateWindowEx fail with null.
    if ((create->lpcs->style & WS_CHILD) != 0 && ++g_children_created == g_refuse_child) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Keeps the hook installed for one scope. The counters are set before the hook goes in, so the
// first control created is number 1.
struct ChildRefusal {
  explicit ChildRefusal(int n) {
    g_refuse_child = n;
    g_children_created = 0;
    hook = SetWindowsHookExA(WH_CBT, refuse_nth_child, nullptr, GetCurrentThreadId());
  }
  ~ChildRefusal() { UnhookWindowsHookEx(hook); }
  HHOOK hook;
};

// Measures the number of controls by building a complete window with nothing refused, so the
// failure loop keeps covering each control when the layout gains or loses one.
int controls_of_a_full_window() {
  ChildRefusal none(0);
  UiHandle* handle = ui_create(nullptr, nullptr);
  const int created = g_children_created;
  ui_destroy(handle);
  return created;
}

TEST(HalfBuiltWindow, ProgressWindowMissingAControlIsNotCreated) {
  const int controls = controls_of_a_full_window();
  ASSERT_GT(controls, 3);
  for (int n = 1; n <= controls; ++n) {
    {
      // The inner scope removes the hook before the search, and ui_create must return null
      // whichever control is missing. The search by class then shows that the partly built window
      // was destroyed as well.
      ChildRefusal refusal(n);
      EXPECT_EQ(nullptr, ui_create(nullptr, nullptr)) << "control " << n;
    }
    EXPECT_EQ(nullptr, FindWindowA("qlaunchermain", nullptr)) << "control " << n;
  }
  UiHandle* handle = ui_create(nullptr, nullptr);  // nothing of the failures stays in the way
  ASSERT_NE(nullptr, handle);
  EXPECT_NE(nullptr, handle->window);
  ui_destroy(handle);
}

TEST(HalfBuiltWindow, LeaveWindowMissingAControlIsNotShown) {
  UiHandle* handle = ui_create(nullptr, nullptr);
  ASSERT_NE(nullptr, handle);
  ASSERT_EQ(ui_show(handle), 1);
  for (int n = 1; n <= 3; ++n) {  // the question, No and Yes
    {
      // The main window is already complete, so `n` counts only controls created while WM_CLOSE is
      // handled. Each failed attempt must destroy its leave window; otherwise the next close would
      // not build a new one and the search would find the old one.
      ChildRefusal refusal(n);
      SendMessageA(handle->window, WM_CLOSE, 0, 0);
    }
    pump(20);
    EXPECT_EQ(nullptr, FindWindowA("qlauncheraskleave", nullptr)) << "control " << n;
  }
  SendMessageA(handle->window, WM_CLOSE, 0, 0);  // all controls: the question is asked
  pump(20);
  HWND leave = FindWindowA("qlauncheraskleave", nullptr);
  ASSERT_NE(nullptr, leave);
  EXPECT_TRUE(IsWindowVisible(leave));
  // Ties the loop limit above to the real window: with a fourth control this fails and shows that
  // the loop must be extended.
  EXPECT_EQ(3u, children(leave).size());
  ui_destroy(handle);
}

}  // namespace
