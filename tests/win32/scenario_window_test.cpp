// The window around the page on the stand-in runtime (scenario_program.h): minimizing, the keys
// the window keeps while its page has the keyboard, the developer tools, a move to a monitor of
// another DPI and the icons at the window's DPI. The main window and its popups alike.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialog_text.h"
#include "icon_bits.h"
#include "scenario_program.h"
#include "shell/ui_text.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/ui_language.h"

namespace {

using namespace kestrova_scenario;

constexpr const char* PAYMENT = "https://secure.xsolla.com/paystation";

std::vector<Line> since(const Program& program, std::size_t from, const std::string& kind) {
  std::vector<Line> out;
  const std::vector<Line> all = program.seen();
  for (std::size_t i = from; i < all.size(); ++i)
    if (all[i][0] == kind) out.push_back(all[i]);
  return out;
}

// Waits for a line of that kind noted at or after `from`.
std::optional<Line> wait_since(const Program& program, std::size_t from, const std::string& kind) {
  std::optional<Line> found;
  wait_for(
      [&] {
        const auto lines = since(program, from, kind);
        if (!lines.empty()) found = lines.front();
        return found.has_value();
      },
      DEADLINE);
  return found;
}

RECT rect_of(const Line& line, std::size_t first) {
  return RECT{std::stol(field(line, first)), std::stol(field(line, first + 1)),
              std::stol(field(line, first + 2)), std::stol(field(line, first + 3))};
}

std::string text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Bounds the web views were given that hold nothing: the page would reflow to an empty viewport.
std::vector<std::string> empty_bounds(const Program& program) {
  std::vector<std::string> out;
  for (const Line& line : program.seen()) {
    if (line[0] != "bounds" && line[0] != "popup-bounds") continue;
    const RECT r = rect_of(line, 1);
    if (r.right <= r.left || r.bottom <= r.top) out.push_back(line[0] + " " + text(r));
  }
  return out;
}

// Each scenario runs for the main window ("main") and for a payment popup ("popup").
class EachWindow : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.started());
    program.site_loaded();
    if (popup()) {
      program.page({"new-window", "user", PAYMENT});
      ASSERT_TRUE(program.wait("popup-navigation-completed"));
    }
    program.settle();
    ASSERT_TRUE(wait_for([&] { return window() != nullptr; }, DEADLINE));
  }
  bool popup() const { return GetParam() == "popup"; }
  // The tag of the record lines of that window's web view.
  std::string tag() const { return popup() ? "popup-" : ""; }
  HWND window() const {
    return popup() ? program.window_of(L"", L"KestrovaShellPopup") : program.main_window();
  }

  Program program{std::vector<std::wstring>{}};
};

// Minimized, the page is hidden (and so throttled by the runtime) instead of being given a viewport
// of nothing; restored, it is shown again at the window's size.
TEST_P(EachWindow, MinimizingHidesThePageAndRestoringShowsItAtTheWindowsSize) {
  const HWND shown = window();
  const std::size_t from = program.seen().size();
  ShowWindow(shown, SW_MINIMIZE);
  ASSERT_TRUE(wait_for([&] { return IsIconic(shown) != FALSE; }, DEADLINE));
  ASSERT_TRUE(wait_since(program, from, tag() + "visible").has_value()) << "never hidden";
  const std::size_t restored = program.seen().size();
  ShowWindow(shown, SW_RESTORE);
  ASSERT_TRUE(wait_for([&] { return IsIconic(shown) == FALSE; }, DEADLINE));
  ASSERT_TRUE(wait_since(program, restored, tag() + "visible").has_value()) << "never shown again";
  program.settle();

  std::vector<std::string> visibility;
  for (const Line& line : since(program, from, tag() + "visible"))
    visibility.push_back(field(line, 1));
  EXPECT_EQ(visibility, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(empty_bounds(program), std::vector<std::string>{});
  RECT client{};
  GetClientRect(shown, &client);
  const auto bounds = program.seen(tag() + "bounds");
  ASSERT_FALSE(bounds.empty());
  EXPECT_EQ(text(rect_of(bounds.back(), 1)), text(client)) << "the page fills the window again";
  program.close_and_check();
}

struct KeyCase {
  const char* modifiers;
  const char* name;
  bool handled;                // the window took it from the page
  const char* browser_action;  // what the runtime did with it then, or nullptr for nothing
  bool system_menu;            // the window's system menu opened
};

// The window keeps Alt+Space; the runtime keeps its browser keys; the developer tools never open.
TEST_P(EachWindow, TheWindowKeepsItsKeysAndTheBrowserKeysStay) {
  const KeyCase cases[] = {
      {"alt", "space", true, nullptr, true},       // the system menu, as in any window
      {"none", "f5", false, "reload", false},      // the runtime's own keys stay
      {"ctrl", "r", false, "reload", false},       //
      {"ctrl", "plus", false, "zoom", false},      //
      {"ctrl", "minus", false, "zoom", false},     //
      {"ctrl", "0", false, "zoom", false},         //
      {"none", "f12", false, nullptr, false},      // no developer tools
      {"ctrl+shift", "i", false, nullptr, false},  //
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.modifiers) + " " + c.name);
    const std::size_t from = program.seen().size();
    program.page({"key", GetParam(), c.modifiers, c.name});
    const auto key = wait_since(program, from, "key");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(field(*key, 4), c.handled ? "handled" : "unhandled");
    if (c.system_menu) {
      const auto menu = wait_since(program, from, "menu-opened");
      ASSERT_TRUE(menu.has_value()) << "no system menu";
      EXPECT_EQ(*menu, (Line{"menu-opened", GetParam(), "system"}));
    }
    program.settle();
    std::vector<std::string> actions;
    for (const Line& line : since(program, from, "browser-key")) actions.push_back(field(line, 2));
    EXPECT_EQ(actions, c.browser_action ? std::vector<std::string>{c.browser_action}
                                        : std::vector<std::string>{});
    if (!c.system_menu) {
      EXPECT_TRUE(since(program, from, "menu-opened").empty());
    }
  }
  for (const Line& line : program.seen("fault")) ADD_FAILURE() << field(line, 1);
  program.close_and_check();
}

// Alt+F4 closes the window that has the page, as in any window: the program with the main window,
// only itself for a popup.
TEST_P(EachWindow, AltF4ClosesTheWindow) {
  const HWND shown = window();
  program.page({"key", GetParam(), "alt", "f4"});
  ASSERT_TRUE(wait_for([&] { return IsWindow(shown) == FALSE; }, DEADLINE));
  if (popup()) {
    EXPECT_NE(program.main_window(), nullptr);
    program.close_and_check();
  } else {
    EXPECT_EQ(program.wait_exit(), 0u);
    program.check_clean_end();
  }
}

// Every web view runs with the developer tools off from its first document on (a popup's before it
// becomes the page's new window, when the runtime takes settings).
TEST_P(EachWindow, DeveloperToolsAreOffBeforeAnyDocument) {
  const std::vector<Line> all = program.seen();
  int web_views = 0;
  int turned_off = 0;
  for (const Line& line : all) {
    if (line[0] == "web-view-made") ++web_views;
    if (line[0] == "setting" && field(line, 1) == "AreDevToolsEnabled") {
      EXPECT_EQ(field(line, 2), "0");
      ++turned_off;
      EXPECT_EQ(turned_off, web_views) << "set once for each web view, after it was made";
    }
    if (line[0] == "navigation-starting" || line[0] == "new-window-outcome") {
      EXPECT_EQ(turned_off, web_views) << "set before " << line[0];
    }
  }
  EXPECT_EQ(web_views, popup() ? 2 : 1);
  EXPECT_EQ(turned_off, web_views);
  program.close_and_check();
}

// Moved to a monitor of another DPI, the window takes the rectangle the system suggests and the
// page follows it.
TEST_P(EachWindow, FollowsAMoveToAMonitorOfAnotherDpi) {
  const HWND shown = window();
  RECT before{};
  GetWindowRect(shown, &before);
  // 125 %: the window grows by a quarter (and stays within what the screen lets a window be).
  const RECT suggested{before.left + 10, before.top + 20,
                       before.left + 10 + (before.right - before.left) * 5 / 4,
                       before.top + 20 + (before.bottom - before.top) * 5 / 4};
  const std::size_t from = program.seen().size();
  program.page({"dpi-changed", GetParam(), "120", std::to_string(suggested.left),
                std::to_string(suggested.top), std::to_string(suggested.right),
                std::to_string(suggested.bottom)});
  const auto moved = wait_since(program, from, "window-rect");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(text(rect_of(*moved, 2)), text(suggested));
  program.settle();
  RECT client{};
  GetClientRect(shown, &client);
  const auto bounds = since(program, from, tag() + "bounds");
  ASSERT_FALSE(bounds.empty()) << "the page was not resized";
  EXPECT_EQ(text(rect_of(bounds.back(), 1)), text(client));
  program.close_and_check();
}

INSTANTIATE_TEST_SUITE_P(Window, EachWindow, ::testing::Values("main", "popup"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           return param.param;
                         });

// A web view made while its window is minimized (the player minimized it during the start) stays
// hidden until the restore, and is never given the minimized window's empty client area.
TEST(Minimize, AWebViewMadeWhileMinimizedWaitsForTheRestore) {
  Program program({}, L"environment");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait("environment-requested"));
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = program.main_window()) != nullptr; }, DEADLINE));
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(wait_for([&] { return IsIconic(window) != FALSE; }, DEADLINE));
  program.page({"release"});
  program.start_page_loaded();
  program.settle();
  const auto hidden = program.seen("visible");
  ASSERT_FALSE(hidden.empty());
  EXPECT_EQ(field(hidden.back(), 1), "0");
  EXPECT_EQ(empty_bounds(program), std::vector<std::string>{});

  ShowWindow(window, SW_RESTORE);
  ASSERT_TRUE(program.wait("visible", [](const Line& l) { return field(l, 1) == "1"; }));
  program.settle();
  RECT client{};
  GetClientRect(window, &client);
  const auto bounds = program.seen("bounds");
  ASSERT_FALSE(bounds.empty());
  EXPECT_EQ(text(rect_of(bounds.back(), 1)), text(client));
  program.close_and_check();
}

// A runtime that is there but never starts: the dialog that says so speaks the player's language
// (the system's: the test's own, which its ctest entry may set), right to left where the language
// reads so, names the version and the code, and offers no download.
TEST(RuntimeDialog, AWouldNotStartDialogSpeaksThePlayersLanguage) {
  const std::string_view language = shell::win32::system_ui_language();
  char wanted[8] = {};  // the language the ctest entry started Wine in, if any
  if (GetEnvironmentVariableA("KESTROVA_TEST_LANGUAGE", wanted, sizeof wanted) > 0) {
    ASSERT_EQ(language, wanted) << "Wine did not take the language of LANG";
  }
  Program program({}, L"", L"environment-fails");
  ASSERT_TRUE(program.started());
  const HWND dialog = program.dialog();
  ASSERT_NE(dialog, nullptr) << "no dialog appeared";
  const std::string shown = kestrova_test::text_of_dialog(dialog);
  const std::string_view wording = shell::ui_text(shell::UiText::runtime_failed, language);
  EXPECT_NE(shown.find(wording.substr(0, wording.find("{version}"))), std::string::npos)
      << language << ": " << shown;
  EXPECT_NE(shown.find("131.0.2903.146"), std::string::npos) << shown;
  EXPECT_NE(shown.find("0x80070005"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("https://"), std::string::npos) << "no download offer: " << shown;
  const bool mirrored = (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  EXPECT_EQ(mirrored, shell::is_right_to_left(language));
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.wait_exit(), 0xC0000409u);
}

// The system's DPI of this prefix for the programs started meanwhile (Wine reads it as a process
// starts); the scenarios after it get the usual 96 again.
class SystemDpi {
 public:
  explicit SystemDpi(DWORD dpi) { set(dpi); }
  ~SystemDpi() { set(96); }
  SystemDpi(const SystemDpi&) = delete;
  SystemDpi& operator=(const SystemDpi&) = delete;

 private:
  static void set(DWORD dpi) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi,
                    sizeof dpi);
  }
};

int metric_for_dpi(int metric, UINT dpi) {
  using Fn = int(WINAPI*)(int, UINT);
  const auto for_dpi =
      shell::win32::proc_address<Fn>(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi");
  return for_dpi != nullptr ? for_dpi(metric, dpi) : 0;
}

// At 150 % the title bar, the taskbar and task switching show the executable's own images of the
// sizes they draw at that DPI, pixel for pixel, in the main window and in its popups: never a
// 32-pixel image blown up.
TEST(WindowIcons, AreTheProgramsOwnImagesAtTheWindowsDpi) {
  constexpr UINT DPI = 144;
  const SystemDpi system_dpi(DPI);
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"new-window", "user", PAYMENT});
  ASSERT_TRUE(program.wait("popup-navigation-completed"));
  const int big = metric_for_dpi(SM_CXICON, DPI);
  const int small = metric_for_dpi(SM_CXSMICON, DPI);
  ASSERT_GT(big, 32);

  for (const std::string window : {"main", "popup"}) {
    const std::size_t from = program.seen().size();
    program.page({"window-icons", window});
    ASSERT_TRUE(
        wait_for([&] { return since(program, from, "window-icon").size() >= 4; }, DEADLINE));
    for (const Line& line : since(program, from, "window-icon")) {
      SCOPED_TRACE(window + " " + field(line, 1));
      const auto shown = kestrova_test::parse(field(line, 2));
      ASSERT_TRUE(shown.has_value()) << "no icon: " << field(line, 2).substr(0, 16);
      const int edge = field(line, 1) == "big" || field(line, 1) == "class" ? big : small;
      EXPECT_EQ(shown->width, edge);
      EXPECT_EQ(shown->height, edge);
      const auto expected = program_icon(shown->width, shown->height);
      ASSERT_TRUE(expected.has_value());
      EXPECT_TRUE(*shown == *expected) << "not the executable's image of that size";
    }
  }
  program.close_and_check();
}

// ---- the window comes back where the player left it ----------------------------------------

// The runs of one scenario keep the main window's place between them.
class KeptPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    Program::keep_window_place = true;
    std::error_code ignored;
    std::filesystem::remove(Program::window_place_file(), ignored);
  }
  void TearDown() override {
    Program::keep_window_place = false;
    std::error_code ignored;
    std::filesystem::remove(Program::window_place_file(), ignored);
  }

  static HWND window_of(const Program& program) {
    HWND window = nullptr;
    EXPECT_TRUE(wait_for([&] { return (window = program.main_window()) != nullptr; }, DEADLINE));
    return window;
  }
  static void write_place(const std::string& text) {
    std::filesystem::create_directories(Program::window_place_file().parent_path());
    std::FILE* file = _wfopen(Program::window_place_file().c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  // The default: centred on the primary monitor's work area, inside it.
  static void expect_default_place(HWND window) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
    EXPECT_LE(std::abs((r.left + r.right) - (work.left + work.right)), 2) << text(r);
  }
};

TEST_F(KeptPlace, MovedResizedAndMaximizedItComesBackSo) {
  RECT placed{};
  {
    Program program({});
    ASSERT_TRUE(program.started());
    HWND window = window_of(program);
    SetWindowPos(window, nullptr, 150, 100, 900, 650, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(window, &placed);
    program.start_page_loaded();
    program.close_and_check();
  }
  {
    Program program({});
    ASSERT_TRUE(program.started());
    HWND window = window_of(program);
    RECT again{};
    GetWindowRect(window, &again);
    EXPECT_EQ(text(again), text(placed));
    ShowWindow(window, SW_MAXIMIZE);
    ASSERT_TRUE(wait_for([&] { return IsZoomed(window) != FALSE; }, DEADLINE));
    program.start_page_loaded();
    program.close_and_check();
  }
  {
    // Kept maximized, with the size it had before.
    std::FILE* file = _wfopen(Program::window_place_file().c_str(), L"rb");
    ASSERT_NE(file, nullptr);
    char kept[512] = {};
    std::fread(kept, 1, sizeof kept - 1, file);
    std::fclose(file);
    EXPECT_NE(std::string(kept).find("width 900\nheight 650\n"), std::string::npos) << kept;
    EXPECT_NE(std::string(kept).find("maximized 1"), std::string::npos) << kept;
  }
  Program program({});
  ASSERT_TRUE(program.started());
  HWND window = window_of(program);
  EXPECT_TRUE(IsZoomed(window));
  // Restored by the player, it takes the size it had before it was maximized.
  ShowWindow(window, SW_RESTORE);
  ASSERT_TRUE(wait_for([&] { return IsZoomed(window) == FALSE; }, DEADLINE));
  RECT restored{};
  GetWindowRect(window, &restored);
  EXPECT_EQ(text(restored), text(placed));
  program.start_page_loaded();
  program.close_and_check();
}

TEST_F(KeptPlace, AnUnpluggedMonitorsPlaceOrAForeignFileGivesTheDefault) {
  for (const std::string& text_of_file :
       {std::string("window-place 1\nx 6000\ny 200\nwidth 900\nheight 650\n"
                    "scale-permille 1000\nmaximized 0\n"),
        std::string("window-place 1\nx 0\ny 0\nwidth 20000\nheight 15000\n"
                    "scale-permille 1000\nmaximized 0\n"),
        std::string("MZ\x90\x00 something else entirely")}) {
    SCOPED_TRACE(text_of_file);
    write_place(text_of_file);
    Program program({});
    ASSERT_TRUE(program.started());
    HWND window = window_of(program);
    EXPECT_FALSE(IsZoomed(window));
    expect_default_place(window);
    program.start_page_loaded();
    program.close_and_check();
  }
}

// Kept on a monitor at 96 DPI, opened where the monitor is at 144: the same size in logical
// pixels, so half as many pixels again, where it was (above the window's least size at 144).
TEST_F(KeptPlace, AtAnotherDpiItKeepsItsLogicalSize) {
  write_place(
      "window-place 1\nx 100\ny 80\nwidth 700\nheight 600\nscale-permille 1000\n"
      "maximized 0\n");
  const SystemDpi system_dpi(144);
  Program program({});
  ASSERT_TRUE(program.started());
  HWND window = window_of(program);
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(text(r), text(RECT{100, 80, 100 + 1050, 80 + 900}));
  program.start_page_loaded();
  program.close_and_check();
}

}  // namespace
