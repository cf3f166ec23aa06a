// The harness of the scenarios: KestrovaPoker.exe itself with its web view, the real program under
// Wine, on the stand-in WebView2 runtime of standin/ (registered in a throw-away prefix the way the
// installed runtime is), with a recording default handler for the schemes the program hands out.
// The page acts through the stand-in's control channel; what the stand-in and the handler saw is
// read from their records. Each scenario file is a test program of its own built with this one:
//
//   win32_scenario_<name>.exe [gtest options] KestrovaPoker.exe standin.dll handler_recorder.exe
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "icon_bits.h"
#include "log_line.h"
#include "shell/win32/handles.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"
#include "standin/control.h"

namespace kestrova_scenario {

using namespace std::chrono_literals;
using kestrova_test::ChildProcess;
using kestrova_test::wait_for;
using Line = std::vector<std::string>;

inline constexpr auto DEADLINE = 60s;  // a loaded machine under Wine: generous, never a sleep
inline constexpr const char* START_PAGE = "https://kestrova.localhost/index.html";
inline constexpr const char* PLAY = "https://www.kestrovapoker.com/play?utm_source=windows_app";
inline constexpr const char* LINK_A = "vod.iruvozirarovo.zazuv://auth-callback?code=A";
inline constexpr const char* LINK_B = "vod.iruvozirarovo.zazuv://auth-callback?code=B";
inline constexpr const char* LINK_C = "vod.iruvozirarovo.zazuv://auth-callback?code=C";
inline constexpr const wchar_t* STABLE_CHANNEL = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Set by main from the command line, before any scenario runs.
extern std::wstring program_path;
extern std::wstring standin_path;
extern std::wstring recorder_path;
extern std::filesystem::path work_folder;

std::string field(const Line& line, std::size_t i);
// A string value in the registry of this prefix.
void set_value(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value);

// What ShellExecuteExW said, and the process it started when it names one.
struct ShellOpened {
  bool ok = false;
  INT_PTR result = 0;  // hInstApp: above 32 on success, SE_ERR_* otherwise
  std::unique_ptr<ChildProcess> process;
};

// Opens the address the way browsers hand a link of a scheme they do not handle to the system.
ShellOpened shell_open(const std::wstring& address);

class Program {
 public:
  // Where the program keeps its main window's place: every run starts without one unless a
  // scenario keeps it across its runs.
  static std::filesystem::path window_place_file() {
    wchar_t local[MAX_PATH] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    return std::filesystem::path(local) / L"vod.iruvozirarovo.zazuv" / L"window-main.place";
  }
  static inline bool keep_window_place = false;

  explicit Program(const std::vector<std::wstring>& arguments, const wchar_t* hold = L"",
                   const wchar_t* mode = L"")
      : Program([&] { return std::make_unique<ChildProcess>(program_path, arguments); }, hold,
                mode) {}
  // Started by the shell for a link, with no program of ours running.
  static Program opened_by_shell(const std::wstring& link) {
    return Program(
        [&] {
          auto process = shell_open(link).process;
          return process ? std::move(process) : std::make_unique<ChildProcess>(nullptr, 0);
        },
        L"", L"");
  }

 private:
  template <class Start>
  Program(Start start, const wchar_t* hold, const wchar_t* mode) {
    if (!keep_window_place) {
      std::error_code ignored;
      std::filesystem::remove(window_place_file(), ignored);
    }
    const std::wstring stem = (work_folder / ("run" + std::to_string(++runs_))).wstring();
    standin_log_ = stem + L"-standin.log";
    handler_log_ = stem + L"-handler.log";
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_LOG", standin_log_.c_str());
    SetEnvironmentVariableW(L"KESTROVA_HANDLER_LOG", handler_log_.c_str());
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_HOLD", hold);
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_MODE", mode);
    process_ = start();
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_HOLD", nullptr);
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_MODE", nullptr);
    if (!process_->started()) {
      std::fprintf(stderr, "the program did not start: error %lu\n", process_->start_error());
      return;
    }
    const std::wstring title = L"standin-" + std::to_wstring(process_->id());
    wait_for([&] { return (control_ = FindWindowW(standin::CONTROL_WINDOW_CLASS, title.c_str())); },
             DEADLINE);
    if (control_ == nullptr) {
      const DWORD status = process_->wait(std::chrono::milliseconds(0));
      std::fprintf(stderr, "the program showed no stand-in control window: %s %lu\n",
                   status == STILL_ACTIVE ? "still running, pid" : "ended with status",
                   status == STILL_ACTIVE ? process_->id() : status);
    }
  }

 public:
  bool started() const { return process_->started() && control_ != nullptr; }
  DWORD id() const { return process_->id(); }

  // One command of the control channel (standin/control.h).
  void page(const std::vector<std::string>& fields) const {
    std::string text;
    for (const std::string& part : fields) text += (text.empty() ? "" : "\t") + part;
    COPYDATASTRUCT data{standin::CONTROL_COMMAND_ID, static_cast<DWORD>(text.size()), text.data()};
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(control_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                        10000, &answer);
  }

  std::vector<Line> seen() const { return kestrova_test::read_lines(standin_log_); }
  std::vector<Line> seen(const std::string& kind) const {
    std::vector<Line> out;
    for (Line& line : seen())
      if (line[0] == kind) out.push_back(std::move(line));
    return out;
  }
  std::vector<Line> handed_out() const { return kestrova_test::read_lines(handler_log_); }

  // Waits for a line of that kind that passes the test.
  std::optional<Line> wait(const std::string& kind,
                           const std::function<bool(const Line&)>& test = nullptr) const {
    std::optional<Line> found;
    wait_for(
        [&] {
          for (Line& line : seen()) {
            if (line[0] == kind && (!test || test(line))) {
              found = std::move(line);
              return true;
            }
          }
          return false;
        },
        DEADLINE);
    return found;
  }
  // Everything the page was asked before this point has been dealt with.
  void settle() const {
    const std::string mark = "mark-" + std::to_string(++marks_);
    page({"mark", mark});
    wait("mark", [&](const Line& l) { return field(l, 1) == mark; });
  }

  // An engine process fails, and the stand-in has raised it: the record from the last
  // "process-failed" line on is this failure's, never an earlier one's.
  void process_fails(const std::string& kind) const {
    page({"process-failed", kind});
    settle();
  }

  // The page navigates its main frame and the navigation has completed.
  std::optional<Line> navigate(const std::string& address, bool user = false) const {
    const std::size_t before = seen("navigation-starting").size();
    page({"navigate", user ? "user" : "script", address});
    const auto started = wait("navigation-starting", [&](const Line&) {
      return seen("navigation-starting").size() > before;
    });
    if (!started) return std::nullopt;
    const std::string id = field(seen("navigation-starting")[before], 1);
    return wait("navigation-completed", [&](const Line& l) { return field(l, 1) == id; });
  }
  void start_page_loaded() const {
    wait("navigation-completed", [](const Line& l) { return field(l, 1) == "1"; });
  }
  void site_loaded() const {
    start_page_loaded();
    const auto done = navigate(PLAY);
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(field(*done, 2), "success");
  }

  // The stand-in runs no script: the site page's answer to the next deliveries is given here.
  void site_takes_links(int count) const {
    for (int i = 0; i < count; ++i) page({"script-result", "true"});
  }

  std::vector<std::string> scripts_run() const {
    std::vector<std::string> out;
    for (const Line& line : seen("execute-script")) out.push_back(field(line, 3));
    return out;
  }

  // The program's visible top-level windows, in the system's order.
  std::vector<HWND> visible_windows() const {
    struct Search {
      DWORD process;
      std::vector<HWND> found;
    } search{id(), {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = shell::win32::message_data<Search>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == s->process && IsWindowVisible(window)) s->found.push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }
  static std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
  }
  // A visible top-level window of the program's with that title (any, if empty) and a class that
  // begins so.
  HWND window_of(std::wstring_view title, std::wstring_view class_prefix) const {
    for (HWND window : visible_windows()) {
      wchar_t text[64] = {};
      GetWindowTextW(window, text, 64);
      if ((title.empty() || title == text) && class_of(window).starts_with(class_prefix)) {
        return window;
      }
    }
    return nullptr;
  }
  HWND main_window() const { return window_of(L"Kestrova Poker", L"KestrovaShellWindow"); }
  // The program's visible top-level windows of exactly that class.
  std::vector<HWND> windows_of_class(std::wstring_view class_name) const {
    std::vector<HWND> found;
    for (HWND window : visible_windows()) {
      if (class_of(window) == class_name) found.push_back(window);
    }
    return found;
  }
  // The titles (UTF-8) of the program's visible popup windows.
  std::vector<std::string> popup_titles() const {
    std::vector<std::string> titles;
    for (HWND popup : windows_of_class(L"KestrovaShellPopup")) {
      wchar_t title[256] = {};
      GetWindowTextW(popup, title, 256);
      titles.push_back(shell::win32::to_utf8(title));
    }
    return titles;
  }

  // The user closes the window: the process ends with 0, the controller was closed with no
  // handler of ours left on it, nothing is left referenced, and the runtime saw no fault.
  // `web_views`: how many web views the main window had over the run (each closed once).
  void close_and_check(std::size_t web_views = 1) {
    HWND window = nullptr;
    ASSERT_TRUE(wait_for([&] { return (window = main_window()) != nullptr; }, DEADLINE));
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(process_->wait(DEADLINE), 0u) << process_->err();
    EXPECT_EQ(process_->err(), "");
    check_clean_end(web_views);
  }
  void check_clean_end(std::size_t web_views = 1) const {
    const auto closed = seen("closed");
    ASSERT_EQ(closed.size(), web_views) << "each controller is closed once";
    for (const Line& line : closed) {
      EXPECT_EQ(field(line, 1), "0") << "event handlers still registered at Close";
    }
    for (const Line& line : seen()) {
      EXPECT_NE(line[0], "leak") << field(line, 1) << " still referenced at the end";
      EXPECT_NE(line[0], "fault") << field(line, 1) << " " << field(line, 2);
    }
    const auto end = seen("end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(field(end[0], 1), "0");
  }
  // A message box of the program's, once it is on screen.
  HWND dialog() const {
    HWND found = nullptr;
    wait_for([&] { return (found = window_of(L"", L"#32770")) != nullptr; }, DEADLINE);
    return found;
  }
  DWORD wait_exit() { return process_->wait(DEADLINE); }

  // The record from the last line of that kind on (everything if there is none).
  std::vector<Line> since_last(const std::string& kind) const {
    std::vector<Line> all = seen();
    std::size_t from = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i][0] == kind) from = i;
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
  // Waits until the web view made after the last line of that kind has loaded its first page.
  bool first_page_loaded_since(const std::string& kind) const {
    return wait_for(
        [&] {
          bool made = false;
          for (const Line& line : since_last(kind)) {
            made = made || line[0] == "web-view-made";
            if (made && line[0] == "navigation-completed" && field(line, 1) == "1") return true;
          }
          return false;
        },
        DEADLINE);
  }
  const std::string& err() const { return process_->err(); }

 private:
  std::unique_ptr<ChildProcess> process_;
  HWND control_ = nullptr;
  std::wstring standin_log_;
  std::wstring handler_log_;
  mutable int marks_ = 0;
  static inline int runs_ = 0;  // every run has its own records
};

// A second start of the program, which hands its command line over and ends.
DWORD launch_again(const std::vector<std::wstring>& arguments);
std::wstring wide(const char* text);
// What the host asks the page to run for one link: the bridge's delivery inside its origin guard.
std::string delivery(const char* link);
std::vector<std::string> deliveries(std::initializer_list<const char*> links);
std::string start_page_bytes();
// The executable's icon group at that size, as the system draws it.
std::optional<kestrova_test::IconBits> program_icon(int width, int height);
// Presses the button of a dialog that says that, as the player would.
bool press(HWND dialog, const std::string& label);

}  // namespace kestrova_scenario
