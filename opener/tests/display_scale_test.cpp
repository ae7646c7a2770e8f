// Display scaling of the progress window and the leave window. Every page is drawn in a
// process started with 96, 144 and 192 DPI as the display's logical DPI in the prefix (Wine
// reads it when a process starts; this program runs itself once per DPI): every window and
// control rectangle scales by 1, 1.5 and 2 within a pixel, no text overflows its control as
// measured in the control's own font, and a screenshot of each page at each DPI is kept in
// build/<dir>/display-scale/<dpi>/ for a person to look at. Then the real program, at 144 DPI,
// lays out its network page as those pages scale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "controls_helpers.h"
#include "e2e/e2e_harness.h"
#include "support/assistive.h"
#include "ui/controls.h"
#include "ui/progress_window.h"

namespace {

using namespace e2e;

constexpr UINT kDpis[] = {96, 144, 192};
constexpr char kDesktopKey[] = "Control Panel\\Desktop";
constexpr char kChildTest[] = "DisplayScaleAtThisDpi.DISABLED_Pages";
constexpr UiPanelFlags kDownloading{34};
constexpr UiPanelFlags kError{22};

std::string shots_dir(UINT dpi) { return std::string(kBinaryDirHost) + "/display-scale/" + std::to_string(dpi); }

std::string env(const char* name) {
  char value[1024] = {};
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n > 0 && n < sizeof(value) ? value : "";
}

// ---- what a page shows ----------------------------------------------------------------

struct Placed {
  std::string key;  // the control's text
  RECT rect;        // in its window's client coordinates
};

struct PageShot {
  SIZE window;  // outer size
  std::vector<Placed> controls;
};

using Pages = std::map<std::string, PageShot>;

struct ControlAt {
  HWND window;
  std::string cls;
  std::string text;
  RECT rect;
};

std::vector<ControlAt> visible_controls(HWND parent) {
  std::vector<ControlAt> out;
  for (const Control& c : controls_of(parent)) {
    if (!c.visible || c.text.empty()) continue;
    ControlAt at{c.window, "", c.text, {}};
    char cls[64] = {};
    GetClassNameA(c.window, cls, sizeof(cls));
    at.cls = cls;
    GetWindowRect(c.window, &at.rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&at.rect), 2);
    out.push_back(at);
  }
  return out;
}

PageShot shoot(HWND window) {
  PageShot shot{};
  RECT outer;
  GetWindowRect(window, &outer);
  shot.window = {outer.right - outer.left, outer.bottom - outer.top};
  for (const ControlAt& c : visible_controls(window)) shot.controls.push_back({c.text, c.rect});
  return shot;
}

// One line per window and per control: page, key, and the four numbers.
void write_pages(const std::string& path, const Pages& pages) {
  std::ofstream out(path);
  for (const auto& [page, shot] : pages) {
    out << page << '\t' << "(window)" << '\t' << 0 << '\t' << 0 << '\t' << shot.window.cx << '\t' << shot.window.cy
        << '\n';
    for (const Placed& c : shot.controls) {
      out << page << '\t' << c.key << '\t' << c.rect.left << '\t' << c.rect.top << '\t' << c.rect.right - c.rect.left
          << '\t' << c.rect.bottom - c.rect.top << '\n';
    }
  }
}

Pages read_pages(const std::string& path) {
  Pages pages;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
    if (fields.size() != 6) continue;
    const int x = atoi(fields[2].c_str()), y = atoi(fields[3].c_str());
    const int w = atoi(fields[4].c_str()), h = atoi(fields[5].c_str());
    PageShot& shot = pages[fields[0]];
    if (fields[1] == "(window)") {
      shot.window = {w, h};
    } else {
      shot.controls.push_back({fields[1], {x, y, x + w, y + h}});
    }
  }
  return pages;
}

// ---- text against its control ------------------------------------------------------------

// Labels wrap their text, except the progress title and the percentage; buttons keep it on
// one line inside their frame.
std::string overflow(const ControlAt& c, UINT dpi) {
  auto font = reinterpret_cast<HFONT>(SendMessageA(c.window, WM_GETFONT, 0, 0));
  if (font == nullptr) return c.text + ": no font";
  const bool button = c.cls == "Button";
  const bool one_line = button || c.text == "Installing Quon..." || c.text.back() == '%';
  const int frame = button ? std::max(1, static_cast<int>(dpi / 96)) : 0;
  const int width = (c.rect.right - c.rect.left) - 2 * frame;
  const int height = c.rect.bottom - c.rect.top;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT box = {0, 0, width, 0};
  DrawTextA(dc, c.text.c_str(), static_cast<int>(c.text.size()), &box,
            DT_CALCRECT | DT_NOPREFIX | (one_line ? DT_SINGLELINE : DT_WORDBREAK));
  SelectObject(dc, old);
  DeleteDC(dc);
  if (box.right <= width && box.bottom <= height) return "";
  return "\"" + c.text + "\" takes " + std::to_string(box.right) + " x " + std::to_string(box.bottom) + " in " +
         std::to_string(width) + " x " + std::to_string(height);
}

void expect_texts_fit(HWND window, const std::string& page, UINT dpi) {
  for (const ControlAt& c : visible_controls(window)) {
    EXPECT_EQ(overflow(c, dpi), "") << page << " at " << dpi << " DPI";
  }
}

// A picture of the window (and whatever lies over it) as the display shows it.
void save_picture(HWND window, const std::string& file) {
  Sleep(300);  // the last paint reaches the X server
  RECT r;
  GetWindowRect(window, &r);
  const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                               std::to_string(r.left) + "+" + std::to_string(r.top);
  EXPECT_EQ(run_host_command("import -window root -crop " + geometry + " +repage " + shell_quote(file), 30000), 0)
      << file;
}

// ---- the pages --------------------------------------------------------------------------

struct PageCase {
  const char* name;
  ErrorInfo info;  // message, title, code, Retry, Join from browser, Get support, Internet Options
};

const PageCase kErrorPages[] = {
    {"network", {509, 508, 1010, 1, 0, 1, 0}},
    {"disk_full", {516, 515, 10016, 1, 0, 1, 0}},
    {"unknown_with_browser", {107, 502, 5005, 1, 1, 1, 0}},
    {"tls", {521, 520, 0, 1, 0, 0, 1}},
};

void settle(DWORD ms = 200) { pump(ms); }

// Tab, taken off the queue as the program's main loop takes it: the focus moves on and from
// then on shows.
void tab_in(HWND window) {
  MSG tab{};
  tab.hwnd = assistive::focus_of(window);
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  ASSERT_EQ(ui_route_key(&tab), 1);
  settle();
}

// A focused button of each look at this DPI: its pixels differ from its unfocused ones, by a
// cue of at least 3:1 contrast against what it covers; a picture of the page with the focus
// on it is kept as `<page>_focus_<name>.png`.
void expect_focus_shows(HWND window, const std::vector<std::pair<int, std::string>>& buttons, const std::string& page,
                        const std::string& shots, UINT dpi) {
  std::vector<assistive::Pixels> plain;
  tab_in(window);  // the keyboard is in use; the focus is somewhere among the buttons
  for (const auto& [id, name] : buttons) {
    HWND other = GetDlgItem(window, buttons[0].first == id ? buttons[1].first : buttons[0].first);
    SetFocus(other);
    settle();
    plain.push_back(assistive::pixels_of(GetDlgItem(window, id)));
  }
  for (size_t i = 0; i < buttons.size(); ++i) {
    HWND button = GetDlgItem(window, buttons[i].first);
    SetFocus(button);
    settle();
    ASSERT_EQ(assistive::focus_of(window), button) << page << " at " << dpi;
    const assistive::Pixels focused = assistive::pixels_of(button);
    const std::string what = page + " " + buttons[i].second + " at " + std::to_string(dpi) + " DPI";
    EXPECT_GT(assistive::differing(plain[i], focused), 0) << what;
    EXPECT_GE(assistive::lowest_changed_contrast(plain[i], focused), 3.0) << what;
    save_picture(window, shots + "/" + page + "_focus_" + buttons[i].second + ".png");
  }
}

// Run by DisplayScale.PagesScaleWithTheDisplay in a process of its own, started at the DPI in
// OPENER_SCALE_DPI; writes what it measured to OPENER_SCALE_OUT.
TEST(DisplayScaleAtThisDpi, DISABLED_Pages) {
  const UINT dpi = static_cast<UINT>(atoi(env("OPENER_SCALE_DPI").c_str()));
  const std::string out = env("OPENER_SCALE_OUT");
  ASSERT_TRUE(dpi != 0 && !out.empty()) << "started by DisplayScale.PagesScaleWithTheDisplay";
  HDC screen = GetDC(nullptr);
  const int logical = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(logical, static_cast<int>(dpi)) << "the prefix did not start this process at " << dpi;
  const std::string shots = shots_dir(dpi);
  ASSERT_EQ(run_host_command("mkdir -p " + shell_quote(shots)), 0);

  UiHandle* ui = ui_create(nullptr, nullptr);
  ASSERT_NE(ui, nullptr);
  ASSERT_NE(ui->window, nullptr);
  ui_set_state(ui, 2, kDownloading, nullptr);
  ui_show(ui);
  bring_to_front(ui->window);
  ui_set_progress(ui, kProgressPlain, 50);
  settle();
  Pages pages;
  pages["progress"] = shoot(ui->window);
  expect_texts_fit(ui->window, "progress", dpi);
  save_picture(ui->window, shots + "/progress.png");
  for (const PageCase& page : kErrorPages) {
    ui_set_state(ui, 4, kError, &page.info);
    settle();
    pages[page.name] = shoot(ui->window);
    expect_texts_fit(ui->window, page.name, dpi);
    save_picture(ui->window, shots + "/" + page.name + ".png");
  }
  ui_set_state(ui, 4, kError, &kErrorPages[0].info);  // Retry filled, Get support outlined
  settle();
  expect_focus_shows(ui->window, {{kIdRetry, "retry"}, {kIdGetSupport, "support"}}, "network", shots, dpi);
  ui_set_state(ui, 2, kDownloading, nullptr);
  SendMessageA(ui->window, WM_CLOSE, 0, 0);
  settle();
  HWND leave = FindWindowA("qlauncheraskleave", nullptr);
  ASSERT_NE(leave, nullptr);
  pages["leave"] = shoot(leave);
  expect_texts_fit(leave, "leave", dpi);
  save_picture(leave, shots + "/leave.png");
  expect_focus_shows(leave, {{kIdLeaveNo, "no"}, {kIdLeaveYes, "yes"}}, "leave", shots, dpi);
  ui_destroy(ui);
  write_pages(host_to_windows_path(out), pages);
}

// ---- comparing scales -----------------------------------------------------------------------

// Where a length of `at96` lands at `dpi`.
double scaled(int at96, UINT dpi) { return at96 * static_cast<double>(dpi) / 96.0; }

// Every window and control of `got` where `base` (96 DPI) puts it, scaled, within a pixel.
void expect_scaled(const Pages& base, const Pages& got, UINT dpi) {
  ASSERT_EQ(got.size(), base.size()) << dpi;
  for (const auto& [page, shot96] : base) {
    auto found = got.find(page);
    ASSERT_NE(found, got.end()) << page << " at " << dpi;
    const PageShot& shot = found->second;
    const std::string where = page + " at " + std::to_string(dpi) + " DPI";
    EXPECT_NEAR(shot.window.cx, scaled(shot96.window.cx, dpi), 1.0) << where;
    EXPECT_NEAR(shot.window.cy, scaled(shot96.window.cy, dpi), 1.0) << where;
    ASSERT_EQ(shot.controls.size(), shot96.controls.size()) << where;
    for (const Placed& c96 : shot96.controls) {
      auto match =
          std::find_if(shot.controls.begin(), shot.controls.end(), [&](const Placed& c) { return c.key == c96.key; });
      ASSERT_NE(match, shot.controls.end()) << where << ": " << c96.key;
      const RECT& a = c96.rect;
      const RECT& b = match->rect;
      const std::string what = where + ": " + c96.key;
      EXPECT_NEAR(b.left, scaled(a.left, dpi), 1.0) << what;
      EXPECT_NEAR(b.top, scaled(a.top, dpi), 1.0) << what;
      EXPECT_NEAR(b.right - b.left, scaled(a.right - a.left, dpi), 1.0) << what;
      EXPECT_NEAR(b.bottom - b.top, scaled(a.bottom - a.top, dpi), 1.0) << what;
    }
  }
}

// The prefix's logical DPI for the processes started from now on; restored when it ends.
class LogicalDpi {
 public:
  LogicalDpi() {
    DWORD size = sizeof(saved_);
    had_ = RegGetValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels", RRF_RT_REG_DWORD, nullptr, &saved_, &size) ==
           ERROR_SUCCESS;
  }
  ~LogicalDpi() {
    if (had_) {
      Set(saved_);
    } else {
      RegDeleteKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels");
    }
  }
  static bool Set(DWORD dpi) {
    return RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "LogPixels", REG_DWORD, &dpi, sizeof(dpi)) == ERROR_SUCCESS;
  }

 private:
  DWORD saved_ = 96;
  bool had_ = false;
};

// Runs the measuring test of this program in a new process at `dpi`; its exit code.
int measure_in_process_at(UINT dpi, const std::string& out_host) {
  SetEnvironmentVariableA("OPENER_SCALE_DPI", std::to_string(dpi).c_str());
  SetEnvironmentVariableA("OPENER_SCALE_OUT", out_host.c_str());
  std::string line =
      "\"" + opener_test::self_path() + "\" --gtest_also_run_disabled_tests --gtest_filter=" + kChildTest;
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  CloseHandle(pi.hThread);
  DWORD code = 1;
  if (WaitForSingleObject(pi.hProcess, 5 * 60 * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 99);
  }
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

TEST(DisplayScale, PagesScaleWithTheDisplay) {
  LogicalDpi restore;
  std::map<UINT, Pages> measured;
  for (UINT dpi : kDpis) {
    ASSERT_TRUE(LogicalDpi::Set(dpi));
    const std::string out = shots_dir(dpi) + "-layout.txt";
    ASSERT_EQ(measure_in_process_at(dpi, out), 0) << "the pages at " << dpi << " DPI";
    measured[dpi] = read_pages(host_to_windows_path(out));
    ASSERT_EQ(measured[dpi].size(), 6u) << dpi;
    for (const auto& [page, shot] : measured[dpi]) {
      EXPECT_TRUE(file_exists(host_to_windows_path(shots_dir(dpi) + "/" + page + ".png"))) << page;
    }
  }
  // At 100 % the window keeps its designed size.
  EXPECT_EQ(measured[96]["progress"].window.cx, 480);
  EXPECT_EQ(measured[96]["progress"].window.cy, 197);
  EXPECT_EQ(measured[96]["leave"].window.cx, 400);
  EXPECT_EQ(measured[96]["leave"].window.cy, 138);
  for (UINT dpi : {144u, 192u}) expect_scaled(measured[96], measured[dpi], dpi);
}

// The real program at 150 %: its network page stands where this process's own window (at
// 100 %) puts that page, scaled by 1.5, and a screenshot of it is kept beside the others.
TEST(DisplayScale, ProgramAtOneAndAHalfTimesTheScale) {
  UiHandle* ui = ui_create(nullptr, nullptr);
  ASSERT_NE(ui, nullptr);
  ui_set_state(ui, 4, kError, &kErrorPages[0].info);
  ui_show(ui);
  settle();
  Pages base;
  base["network"] = shoot(ui->window);
  ui_destroy(ui);
  ASSERT_EQ(base["network"].window.cx, 480) << "this test program does not run at 96 DPI";

  LogicalDpi restore;
  ASSERT_TRUE(LogicalDpi::Set(144));
  const std::string dir = make_test_dir("display-scale-program");
  Service service;
  ServiceOptions options;
  options.fail = {"launch-404"};
  ASSERT_TRUE(service.Start(options));
  set_secure_protocols(0xA80);
  Opener opener;
  ASSERT_TRUE(opener.Prepare(dir, "4711"));
  ASSERT_TRUE(opener.Start());
  HWND window = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        window = progress_window();
        const auto texts = visible_texts(window);
        return std::find(texts.begin(), texts.end(), "Network Connection failed") != texts.end();
      },
      60000))
      << opener.Log();
  Sleep(400);
  Pages got;
  got["network"] = shoot(window);
  const std::string shots = shots_dir(144);
  run_host_command("mkdir -p " + shell_quote(shots));
  save_picture(window, shots + "/program_network.png");
  expect_scaled(base, got, 144);
  opener.Kill();
  service.Stop();
}

}  // namespace
