// The progress window and the leave window by keyboard, as a screen reader reads them, and in
// high contrast. Keys are real input (SendInput) to the window in front; the messages are taken
// off the queue as the program's main loop takes them (ui_route_key before dispatching). What a
// key did is seen where a click's effects are: the codes the button callback received, the
// window shown, the focus as the system reports it (GetGUIThreadInfo).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_buffer.h"
#include "support/assistive.h"
#include "ui/controls.h"
#include "ui/palette.h"
#include "ui/progress_window.h"

namespace {

using namespace assistive;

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

void pump(DWORD ms) { take_messages(ms, dispatch); }

template <typename Done>
bool pump_until(Done done, DWORD ms = 5000) {
  for (DWORD waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    pump(20);
  }
  return done();
}

// Real key input, then the messages it brought, taken as the main loop takes them.
void send_keys(std::initializer_list<std::pair<WORD, bool>> keys) {  // (key, down)
  send_key_input(keys);
  pump(80);
}

void press(WORD vk) {
  key_input(vk);
  pump(80);
}

void shift_tab() {
  shift_tab_input();
  pump(80);
}

void alt_f4() {
  alt_f4_input();
  pump(80);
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
    set(on);
  }
  ~KeyboardCues() { set(saved_); }
  static void set(BOOL on) {
    SystemParametersInfoA(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(on)), 0);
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
  HWND other =
      CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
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

Pixels settled_pixels(HWND window) {
  pump(150);
  UpdateWindow(window);
  return pixels_of(window);
}

TEST_F(KeyboardTest, FocusRingOnBothLooksOnlyOnceTheKeyboardIsUsed) {
  Show(kNetworkPage);
  const HWND retry = button(window_, kIdRetry);         // filled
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
  EXPECT_GE(lowest_changed_contrast(support_plain, support_focused), 3.0);
  press(VK_TAB);  // Retry
  ASSERT_EQ(focus_of(window_), retry);
  const Pixels retry_focused = settled_pixels(retry);
  EXPECT_GT(differing(retry_plain, retry_focused), 0);
  EXPECT_GE(lowest_changed_contrast(retry_plain, retry_focused), 3.0);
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
  EXPECT_GE(lowest_changed_contrast(no_plain, no_focused), 3.0);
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
  static constexpr int kElements[] = {COLOR_WINDOW,  COLOR_WINDOWTEXT, COLOR_BTNFACE,
                                      COLOR_BTNTEXT, COLOR_HIGHLIGHT,  COLOR_HIGHLIGHTTEXT};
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
  EXPECT_GT(count_of(retry, RGB(0, 255, 255)), retry_area / 2);  // highlight face
  EXPECT_GT(count_of(retry, RGB(0, 0, 0)), 0);                   // highlight text
  EXPECT_EQ(count_of(retry, RGB(14, 113, 235)), 0);
  EXPECT_GT(count_of(support, RGB(0, 0, 96)), retry_area / 2);  // button face
  EXPECT_GT(count_of(support, RGB(255, 255, 0)), 0);            // button text and frame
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

HWND label_with_text(HWND parent, const std::string& text) {
  for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (text_of(c) == text) return c;
  }
  return nullptr;
}

TEST_F(KeyboardTest, ScreenReaderReadsEveryLabelAndButtonAndHearsProgressAndPages) {
  CoInitialize(nullptr);
  WinEvents events;
  ASSERT_TRUE(events.hooked());
  const HWND percent = label_with_text(window_, "0%");
  ASSERT_NE(percent, nullptr);
  EXPECT_EQ(read_accessible(percent).name, "0%");
  // The windows keep their empty caption, but not an empty name: the page's title.
  EXPECT_EQ(text_of(window_), "");
  EXPECT_EQ(read_accessible(window_).name, "Installing Quon...");
  EXPECT_EQ(read_accessible(label_with_text(window_, "Installing Quon...")).name, "Installing Quon...");
  ui_set_progress(handle_, kProgressDownload, 50);
  ASSERT_TRUE(pump_until([&] { return events.saw(EVENT_OBJECT_NAMECHANGE, percent); }));
  EXPECT_EQ(read_accessible(percent).name, "50%");

  Show(kTlsPage);
  const HWND title = label_with_text(window_, "Installing Quon requires TLS 1.1&&1.2");
  const HWND message =
      label_with_text(window_, "Open Internet Options > Advanced to enable. Then click Retry to continue.");
  ASSERT_TRUE(title && message);
  ASSERT_TRUE(pump_until([&] { return events.saw(EVENT_SYSTEM_ALERT, message); }));
  EXPECT_TRUE(events.saw(EVENT_SYSTEM_ALERT, title));
  // Wine's proxies turn "&&" into "&" (a native system keeps the text as the label gives it).
  const std::string title_name = read_accessible(title).name;
  EXPECT_TRUE(title_name == "Installing Quon requires TLS 1.1&&1.2" ||
              title_name == "Installing Quon requires TLS 1.1&1.2")
      << title_name;
  EXPECT_EQ(read_accessible(message).name, text_of(message));
  EXPECT_EQ(read_accessible(window_).name, "Installing Quon requires TLS 1.1&&1.2");
  ASSERT_TRUE(pump_until([&] { return events.saw(EVENT_OBJECT_NAMECHANGE, window_); }));
  EXPECT_EQ(read_accessible(button(window_, kIdRetry)).name, "Retry");
  EXPECT_EQ(read_accessible(button(window_, kIdInternetOptions)).name, "Open Internet Options");

  SendMessageA(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return leave_shown(); }));
  const HWND question =
      label_with_text(leave(), "Are you sure you want to close this window? Installation will be canceled.");
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(pump_until([&] { return events.saw(EVENT_SYSTEM_ALERT, question); }));
  EXPECT_EQ(read_accessible(question).name, text_of(question));
  EXPECT_EQ(read_accessible(leave()).name, "Quon");
  EXPECT_EQ(text_of(leave()), "");
  EXPECT_EQ(read_accessible(button(leave(), kIdLeaveYes)).name, "Yes");
  EXPECT_EQ(read_accessible(button(leave(), kIdLeaveNo)).name, "No");
  CoUninitialize();
}

}  // namespace
