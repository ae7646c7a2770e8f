// The progress window and the leave window by keyboard, as a screen reader reads them, and in
// high contrast. Keys are real input (SendInput) to the window in front; the messages are taken
// off the queue as the program's main loop takes them (ui_route_key before dispatching). What a
// key did is seen where a click's effects are: the codes the button callback received, the
// window shown, the focus as the system reports it (GetGUIThreadInfo).
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/byte_buffer.h"
#include "ui/controls.h"
#include "ui/palette.h"
#include "ui/progress_window.h"

namespace {

constexpr UiPanelFlags kDownloading{34};
constexpr UiPanelFlags kError{22};

// message, title, code, Retry, Join from browser, Get support, Open Internet Options
constexpr ErrorInfo kNetworkPage = {509, 508, 1010, 1, 0, 1, 0};
constexpr ErrorInfo kAllButtons = {107, 502, 5005, 1, 1, 1, 1};
constexpr ErrorInfo kTlsPage = {521, 520, 0, 1, 0, 0, 1};

// The main loop's handling of one message.
void dispatch(MSG* msg) {
  if (ui_route_key(msg)) return;
  TranslateMessage(msg);
  DispatchMessageA(msg);
}

void pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) dispatch(&msg);
    Sleep(5);
  } while (static_cast<LONG>(GetTickCount() - end) < 0);
}

template <typename Done>
bool pump_until(Done done, DWORD ms = 5000) {
  for (DWORD waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    pump(20);
  }
  return done();
}

void send_keys(std::initializer_list<std::pair<WORD, bool>> keys) {  // (key, down)
  std::vector<INPUT> input;
  for (const auto& [vk, down] : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    input.push_back(in);
  }
  SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
  pump(80);
}

void press(WORD vk) { send_keys({{vk, true}, {vk, false}}); }
void shift_tab() { send_keys({{VK_SHIFT, true}, {VK_TAB, true}, {VK_TAB, false}, {VK_SHIFT, false}}); }
void alt_f4() { send_keys({{VK_MENU, true}, {VK_F4, true}, {VK_F4, false}, {VK_MENU, false}}); }

// The focus of the window's thread, as the system reports it to anyone.
HWND focus_of(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

HWND button(HWND parent, int id) { return GetDlgItem(parent, id); }

std::string text_of(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

struct Recorder {
  std::vector<uint32_t> codes;
};

void record(void* user, uint32_t code) { static_cast<Recorder*>(user)->codes.push_back(code); }

// SPI_SETKEYBOARDCUES for the test's length: off, so the focus stays hidden until a key moves it.
class KeyboardCues {
 public:
  explicit KeyboardCues(BOOL on) {
    SystemParametersInfoA(SPI_GETKEYBOARDCUES, 0, &saved_, 0);
    SystemParametersInfoA(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(on)), 0);
  }
  ~KeyboardCues() {
    SystemParametersInfoA(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(saved_)), 0);
  }

 private:
  BOOL saved_ = TRUE;
};

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = ui_create(&recorder_, record);
    ASSERT_NE(handle_, nullptr);
    ASSERT_NE(handle_->window, nullptr);
    window_ = handle_->window;
    ui_set_state(handle_, 2, kDownloading, nullptr);
    ui_show(handle_);
    bring_to_front(window_);
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window_; }));
  }
  void TearDown() override { ui_destroy(handle_); }
  void Show(const ErrorInfo& page) {
    ui_set_state(handle_, 4, kError, &page);
    pump(50);
  }
  HWND leave() { return FindWindowA("qlauncheraskleave", nullptr); }
  bool leave_shown() { return leave() != nullptr && IsWindowVisible(leave()); }

  KeyboardCues cues_{FALSE};
  Recorder recorder_;
  UiHandle* handle_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(KeyboardTest, ErrorPageGivesItsMainButtonTheFocus) {
  EXPECT_EQ(focus_of(window_), window_);  // the progress page has no button
  Show(kNetworkPage);
  EXPECT_EQ(focus_of(window_), button(window_, kIdRetry));
  Show(kTlsPage);  // Retry stays the main button where Open Internet Options is the filled one
  EXPECT_EQ(focus_of(window_), button(window_, kIdRetry));
  ErrorInfo no_retry = kTlsPage;
  no_retry.show_retry = 0;
  Show(no_retry);
  EXPECT_EQ(focus_of(window_), button(window_, kIdInternetOptions));
  // Back on the progress page the hidden buttons give the focus back to the window.
  ui_set_state(handle_, 2, kDownloading, nullptr);
  pump(50);
  EXPECT_EQ(focus_of(window_), window_);
}

TEST_F(KeyboardTest, ErrorPageBehindAnotherWindowTakesTheFocusWhenActivated) {
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
  bring_to_front(other);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == other; }));
  Show(kNetworkPage);
  EXPECT_EQ(GetForegroundWindow(), other);  // nothing was taken from the window in front
  EXPECT_NE(focus_of(window_), button(window_, kIdRetry));
  bring_to_front(window_);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window_; }));
  EXPECT_EQ(focus_of(window_), button(window_, kIdRetry));
  DestroyWindow(other);
}

TEST_F(KeyboardTest, TabAndShiftTabGoThroughTheVisibleButtonsInReadingOrder) {
  Show(kAllButtons);
  // Left to right: Open Internet Options, Get support, Join from browser, Retry.
  const HWND order[] = {button(window_, kIdInternetOptions), button(window_, kIdGetSupport),
                        button(window_, kIdJoinFromBrowser), button(window_, kIdRetry)};
  ASSERT_EQ(focus_of(window_), order[3]);
  for (int i = 0; i < 4; ++i) {
    press(VK_TAB);
    EXPECT_EQ(focus_of(window_), order[i]) << "Tab " << i + 1;
  }
  for (int i = 2; i >= -1; --i) {
    shift_tab();
    EXPECT_EQ(focus_of(window_), order[(i + 4) % 4]) << "Shift+Tab to " << i;
  }
  // Hidden buttons are skipped: the network page has Get support and Retry only.
  Show(kNetworkPage);
  press(VK_TAB);
  EXPECT_EQ(focus_of(window_), button(window_, kIdGetSupport));
  press(VK_TAB);
  EXPECT_EQ(focus_of(window_), button(window_, kIdRetry));
  EXPECT_TRUE(recorder_.codes.empty());  // moving presses nothing
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonOrTheMainOneAndSpaceTheFocusedOne) {
  Show(kAllButtons);
  press(VK_RETURN);  // Retry has the focus
  press(VK_TAB);     // Open Internet Options
  press(VK_RETURN);
  press(VK_TAB);  // Get support
  press(VK_SPACE);
  press(VK_TAB);  // Join from browser
  press(VK_SPACE);
  EXPECT_EQ(recorder_.codes, (std::vector<uint32_t>{16, 256, 128, 64}));
  // The window itself never keeps the focus from its buttons, as a dialog does not: brought to
  // the front, it hands the focus back to the button that had it.
  bring_to_front(window_);
  pump(50);
  EXPECT_EQ(focus_of(window_), button(window_, kIdJoinFromBrowser));
}

TEST_F(KeyboardTest, HeldEnterPressesOnce) {
  Show(kNetworkPage);
  send_keys({{VK_RETURN, true}, {VK_RETURN, true}, {VK_RETURN, true}, {VK_RETURN, false}});
  EXPECT_EQ(recorder_.codes, std::vector<uint32_t>{16});
}

TEST_F(KeyboardTest, EscapeAndAltF4AskToLeaveAndTheLeaveWindowAnswersByKeys) {
  press(VK_ESCAPE);  // the progress page: Escape asks as the close box does
  ASSERT_TRUE(pump_until([&] { return leave_shown(); }));
  HWND ask = leave();
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == ask; }));
  press(VK_TAB);  // reading order: Yes, then No
  EXPECT_EQ(focus_of(ask), button(ask, kIdLeaveYes));
  press(VK_TAB);
  EXPECT_EQ(focus_of(ask), button(ask, kIdLeaveNo));
  press(VK_ESCAPE);  // No
  ASSERT_TRUE(pump_until([&] { return !leave_shown(); }));
  EXPECT_TRUE(recorder_.codes.empty());

  Show(kNetworkPage);
  bring_to_front(window_);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window_; }));
  alt_f4();  // with the focus on Retry: the close box, not a press
  ASSERT_TRUE(pump_until([&] { return leave_shown(); }));
  ASSERT_TRUE(IsWindow(window_));
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == ask; }));
  alt_f4();  // the leave window's close box: No
  ASSERT_TRUE(pump_until([&] { return !leave_shown(); }));
  EXPECT_TRUE(recorder_.codes.empty());

  SendMessageA(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return leave_shown() && GetForegroundWindow() == ask; }));
  press(VK_RETURN);  // no button has the focus: Yes
  ASSERT_TRUE(pump_until([&] { return !leave_shown(); }));
  EXPECT_EQ(recorder_.codes, std::vector<uint32_t>{2});
}

TEST_F(KeyboardTest, FocusComesBackToItsButtonWhenTheWindowIsActivatedAgain) {
  Show(kAllButtons);
  press(VK_TAB);
  press(VK_TAB);
  const HWND support = button(window_, kIdGetSupport);
  ASSERT_EQ(focus_of(window_), support);
  press(VK_ESCAPE);
  ASSERT_TRUE(pump_until([&] { return leave_shown() && GetForegroundWindow() == leave(); }));
  press(VK_ESCAPE);
  ASSERT_TRUE(pump_until([&] { return !leave_shown(); }));
  bring_to_front(window_);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == window_; }));
  EXPECT_EQ(focus_of(window_), support);
}

// ---- the focus cue ---------------------------------------------------------------------

using Pixels = std::vector<COLORREF>;

// The pixels of `window` as the screen shows them.
Pixels pixels_of(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  Pixels out;
  HDC dc = GetDC(window);
  for (int y = 0; y < r.bottom; ++y) {
    for (int x = 0; x < r.right; ++x) out.push_back(GetPixel(dc, x, y));
  }
  ReleaseDC(window, dc);
  return out;
}

Pixels settled_pixels(HWND window) {
  pump(150);
  UpdateWindow(window);
  return pixels_of(window);
}

int differing(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

double luminance(COLORREF c) {
  auto channel = [](int v) {
    double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) +
         0.0722 * channel(GetBValue(c));
}

double contrast(COLORREF a, COLORREF b) {
  double la = luminance(a), lb = luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// The lowest contrast of a pixel the focus changed against what was there without it.
double lowest_cue_contrast(const Pixels& unfocused, const Pixels& focused) {
  double lowest = 100;
  for (size_t i = 0; i < focused.size(); ++i) {
    if (focused[i] != unfocused[i]) lowest = std::min(lowest, contrast(focused[i], unfocused[i]));
  }
  return lowest;
}

TEST_F(KeyboardTest, FocusRingOnBothLooksOnlyOnceTheKeyboardIsUsed) {
  Show(kNetworkPage);
  const HWND retry = button(window_, kIdRetry);      // filled
  const HWND support = button(window_, kIdGetSupport);  // outlined
  ASSERT_EQ(focus_of(window_), retry);
  const Pixels retry_hidden_focus = settled_pixels(retry);
  SetFocus(support);  // as a click gives it: no key was used yet
  const Pixels retry_plain = settled_pixels(retry);
  const Pixels support_hidden_focus = settled_pixels(support);
  SetFocus(retry);
  const Pixels support_plain = settled_pixels(support);
  // Until a key moves the focus, a focused button looks like an unfocused one.
  EXPECT_EQ(differing(retry_hidden_focus, retry_plain), 0);
  EXPECT_EQ(differing(support_hidden_focus, support_plain), 0);

  press(VK_TAB);  // Get support
  ASSERT_EQ(focus_of(window_), support);
  const Pixels support_focused = settled_pixels(support);
  EXPECT_GT(differing(support_plain, support_focused), 0);
  EXPECT_GE(lowest_cue_contrast(support_plain, support_focused), 3.0);
  press(VK_TAB);  // Retry
  ASSERT_EQ(focus_of(window_), retry);
  const Pixels retry_focused = settled_pixels(retry);
  EXPECT_GT(differing(retry_plain, retry_focused), 0);
  EXPECT_GE(lowest_cue_contrast(retry_plain, retry_focused), 3.0);
  EXPECT_EQ(differing(settled_pixels(support), support_plain), 0);  // the ring moved on

  // The leave window's buttons, too.
  press(VK_ESCAPE);
  ASSERT_TRUE(pump_until([&] { return leave_shown() && GetForegroundWindow() == leave(); }));
  HWND ask = leave();
  const Pixels no_plain = settled_pixels(button(ask, kIdLeaveNo));
  press(VK_TAB);
  press(VK_TAB);
  ASSERT_EQ(focus_of(ask), button(ask, kIdLeaveNo));
  const Pixels no_focused = settled_pixels(button(ask, kIdLeaveNo));
  EXPECT_GT(differing(no_plain, no_focused), 0);
  EXPECT_GE(lowest_cue_contrast(no_plain, no_focused), 3.0);
}

TEST(KeyboardCuesSetting, WithCuesAlwaysOnTheFocusShowsWithoutAKey) {
  KeyboardCues always(TRUE);
  UiHandle* ui = ui_create(nullptr, nullptr);
  ASSERT_NE(ui, nullptr);
  ui_set_state(ui, 2, kDownloading, nullptr);
  ui_show(ui);
  bring_to_front(ui->window);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == ui->window; }));
  ui_set_state(ui, 4, kError, &kNetworkPage);
  const HWND retry = button(ui->window, kIdRetry);
  ASSERT_EQ(focus_of(ui->window), retry);
  const Pixels focused = settled_pixels(retry);
  SetFocus(button(ui->window, kIdGetSupport));
  EXPECT_GT(differing(settled_pixels(retry), focused), 0);
  ui_destroy(ui);
}

// ---- high contrast ----------------------------------------------------------------------

// A high-contrast theme of the test's own colours, and the system's answer "high contrast on"
// (Wine's SystemParametersInfo cannot switch it on); both undone at the end.
class HighContrastTheme {
 public:
  static constexpr int kElements[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE,
                                      COLOR_BTNTEXT, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT};
  static constexpr COLORREF kTheme[] = {RGB(0, 0, 0),     RGB(255, 255, 255), RGB(0, 0, 96),
                                        RGB(255, 255, 0), RGB(0, 255, 255),   RGB(0, 0, 0)};
  HighContrastTheme() {
    for (int i = 0; i < 6; ++i) saved_[i] = GetSysColor(kElements[i]);
  }
  void On() {
    palette_override_high_contrast(1);
    SetSysColors(6, kElements, kTheme);
  }
  void Off() {
    palette_override_high_contrast(-1);
    SetSysColors(6, kElements, saved_);
  }
  ~HighContrastTheme() { Off(); }

 private:
  COLORREF saved_[6];
};

// How many pixels of `window` have colour `c`.
int count_of(HWND window, COLORREF c) {
  int n = 0;
  for (COLORREF p : settled_pixels(window)) n += p == c;
  return n;
}

TEST_F(KeyboardTest, HighContrastDrawsInTheSystemColoursAndGoesBack) {
  Show(kNetworkPage);
  const HWND retry = button(window_, kIdRetry);
  const HWND support = button(window_, kIdGetSupport);
  const HWND title = FindWindowExA(window_, nullptr, "Static", nullptr);
  ASSERT_NE(title, nullptr);
  RECT client;
  GetClientRect(window_, &client);
  auto corner = [&] {
    pump(150);
    HDC dc = GetDC(window_);
    COLORREF c = GetPixel(dc, 3, 3);
    ReleaseDC(window_, dc);
    return c;
  };
  ASSERT_EQ(corner(), RGB(255, 255, 255));
  ASSERT_GT(count_of(retry, RGB(14, 113, 235)), 0);

  HighContrastTheme theme;
  theme.On();
  SendMessageA(window_, WM_SYSCOLORCHANGE, 0, 0);  // as the system tells every window
  InvalidateRect(window_, nullptr, TRUE);
  EXPECT_EQ(corner(), RGB(0, 0, 0));
  const int retry_area = static_cast<int>(settled_pixels(retry).size());
  EXPECT_GT(count_of(retry, RGB(0, 255, 255)), retry_area / 2);   // highlight face
  EXPECT_GT(count_of(retry, RGB(0, 0, 0)), 0);                    // highlight text
  EXPECT_EQ(count_of(retry, RGB(14, 113, 235)), 0);
  EXPECT_GT(count_of(support, RGB(0, 0, 96)), retry_area / 2);    // button face
  EXPECT_GT(count_of(support, RGB(255, 255, 0)), 0);              // button text and frame
  EXPECT_EQ(count_of(support, RGB(144, 144, 150)), 0);

  // The progress page: window text on window, the bar in highlight.
  ui_set_state(handle_, 2, kDownloading, nullptr);
  ui_set_progress(handle_, kProgressPlain, 50);
  pump(100);
  const Pixels page = settled_pixels(window_);
  int highlight = 0, design = 0;
  for (COLORREF p : page) {
    highlight += p == RGB(0, 255, 255);
    design += p == RGB(14, 114, 237) || p == RGB(224, 229, 237) || p == RGB(34, 34, 48);
  }
  EXPECT_GT(highlight, 0);
  EXPECT_EQ(design, 0);

  theme.Off();
  SendMessageA(window_, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  InvalidateRect(window_, nullptr, TRUE);
  EXPECT_EQ(corner(), RGB(255, 255, 255));
  Show(kNetworkPage);
  EXPECT_GT(count_of(retry, RGB(14, 113, 235)), retry_area / 2);
}

// ---- what a screen reader reads ---------------------------------------------------------

using AccessibleFromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);

// Name and role of `window`'s client object through the accessibility interface.
struct Accessible {
  std::string name;
  long role = 0;
};

Accessible read_accessible(HWND window) {
  static auto from_window = reinterpret_cast<AccessibleFromWindow>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("oleacc.dll"), "AccessibleObjectFromWindow")));
  Accessible out;
  IAccessible* object = nullptr;
  if (from_window == nullptr ||
      FAILED(from_window(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                         reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return out;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
    char text[512] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, text, sizeof(text), nullptr, nullptr);
    out.name = text;
    SysFreeString(name);
  }
  VARIANT role;
  VariantInit(&role);
  if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) out.role = role.lVal;
  object->Release();
  return out;
}

struct WinEvent {
  DWORD event;
  HWND window;
};
std::vector<WinEvent> g_events;

void CALLBACK on_win_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                           DWORD) {
  if (object == OBJID_CLIENT && child == CHILDID_SELF) g_events.push_back({event, window});
}

bool saw(DWORD event, HWND window) {
  for (const WinEvent& e : g_events) {
    if (e.event == event && e.window == window) return true;
  }
  return false;
}

HWND label_with_text(HWND parent, const std::string& text) {
  for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (text_of(c) == text) return c;
  }
  return nullptr;
}

TEST_F(KeyboardTest, ScreenReaderReadsEveryLabelAndButtonAndHearsProgressAndPages) {
  CoInitialize(nullptr);
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_OBJECT_NAMECHANGE, nullptr,
                                       on_win_event, GetCurrentProcessId(), 0,
                                       WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  g_events.clear();
  const HWND percent = label_with_text(window_, "0%");
  ASSERT_NE(percent, nullptr);
  EXPECT_EQ(read_accessible(percent).name, "0%");
  EXPECT_EQ(read_accessible(label_with_text(window_, "Installing Quon...")).name,
            "Installing Quon...");
  ui_set_progress(handle_, kProgressDownload, 50);
  ASSERT_TRUE(pump_until([&] { return saw(EVENT_OBJECT_NAMECHANGE, percent); }));
  EXPECT_EQ(read_accessible(percent).name, "50%");

  Show(kTlsPage);
  const HWND title = label_with_text(window_, "Installing Quon requires TLS 1.1&&1.2");
  const HWND message =
      label_with_text(window_, "Open Internet Options > Advanced to enable. Then click Retry to continue.");
  ASSERT_TRUE(title && message);
  ASSERT_TRUE(pump_until([&] { return saw(EVENT_SYSTEM_ALERT, message); }));
  EXPECT_TRUE(saw(EVENT_SYSTEM_ALERT, title));
  // Wine's proxies turn "&&" into "&" (a native system keeps the text as the label gives it).
  const std::string title_name = read_accessible(title).name;
  EXPECT_TRUE(title_name == "Installing Quon requires TLS 1.1&&1.2" ||
              title_name == "Installing Quon requires TLS 1.1&1.2")
      << title_name;
  EXPECT_EQ(read_accessible(message).name, text_of(message));
  EXPECT_EQ(read_accessible(button(window_, kIdRetry)).name, "Retry");
  EXPECT_EQ(read_accessible(button(window_, kIdInternetOptions)).name, "Open Internet Options");

  SendMessageA(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return leave_shown(); }));
  const HWND question =
      label_with_text(leave(), "Are you sure you want to close this window? Installation will be canceled.");
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(pump_until([&] { return saw(EVENT_SYSTEM_ALERT, question); }));
  EXPECT_EQ(read_accessible(question).name, text_of(question));
  EXPECT_EQ(read_accessible(button(leave(), kIdLeaveYes)).name, "Yes");
  EXPECT_EQ(read_accessible(button(leave(), kIdLeaveNo)).name, "No");
  UnhookWinEvent(hook);
  CoUninitialize();
}

}  // namespace
