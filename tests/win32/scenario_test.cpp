// The first scenarios of KestrovaPoker.exe on the stand-in runtime (scenario_program.h): start,
// links, the window, engine failures, popups, frames, the policy table and the shell's hand-over.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <tuple>

#include "child_process.h"
#include "dialog_text.h"
#include "icon_bits.h"
#include "links/bridge_script.h"
#include "links/delivery.h"
#include "log_line.h"
#include "offline/embedded_assets.h"
#include "scenario_program.h"
#include "shell/assets.h"
#include "shell/win32/handles.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"
#include "standin/control.h"

namespace {

using namespace kestrova_scenario;

// ---- start
// ---------------------------------------------------------------------------------------

TEST(Start, ServesTheStartPageWithTheBridgeInTheMainFrameOnly) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.start_page_loaded();

  const auto environment = program.wait("environment-requested");
  ASSERT_TRUE(environment.has_value());
  shell::win32::CoTaskMemString local;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local.put())));
  EXPECT_EQ(*environment,
            (Line{"environment-requested", "1", "0",
                  shell::win32::to_utf8(local.get()) + "\\vod.iruvozirarovo.zazuv", "(null)"}));

  std::vector<std::string> filters;
  for (const Line& line : program.seen("filter-added")) filters.push_back(field(line, 1));
  EXPECT_EQ(filters,
            (std::vector<std::string>{"*://kestrova.localhost*", "*@kestrova.localhost*"}));

  const auto resources = program.seen("resource");
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(field(resources[0], 1), START_PAGE);
  EXPECT_EQ(field(resources[0], 2), "200");
  EXPECT_EQ(field(resources[0], 3), "OK");
  EXPECT_EQ(field(resources[0], 4), "Content-Type: text/html; charset=utf-8");
  EXPECT_TRUE(field(resources[0], 5) == start_page_bytes()) << "the embedded bytes, unchanged";
  for (const Line& line : program.seen("network"))
    EXPECT_NE(field(line, 1).find("kestrova.localhost"), 0u) << "never asked of the network";

  // The start page is navigated only once the bridge registration has answered.
  const auto scripts = program.seen("document-script");
  ASSERT_EQ(scripts.size(), 2u) << "the first document runs the bridge and the word of clicks";
  EXPECT_EQ(field(scripts[0], 1), "1");
  EXPECT_EQ(field(scripts[0], 2),
            "if (window === window.top) {\n" + kestrova::bridge_script() + "\n}");
  EXPECT_TRUE(field(scripts[1], 2).starts_with("if (window === window.top) {\n"));
  EXPECT_NE(field(scripts[1], 2).find("kestrova-gesture:"), std::string::npos);

  // A sub-frame document gets the script too; its guard keeps it from running there.
  program.page({"frame", "script", "https://www.kestrovapoker.com/frame"});
  const auto frame = program.wait("frame-script");
  ASSERT_TRUE(frame.has_value());
  EXPECT_TRUE(field(*frame, 2).starts_with("if (window === window.top) {\n"));

  EXPECT_EQ(program.seen("background")[0], (Line{"background", "255", "5", "5", "7"}));
  const HWND window = program.main_window();
  ASSERT_NE(window, nullptr);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 1280);
  EXPECT_EQ(client.bottom - client.top, 800);
  program.close_and_check();
}

// Names under "localhost" lead to this computer, where any local user may listen: at the
// built-in pages' host only their own origin is answered, by the program, and nothing else there
// reaches the network, as a page's request or as a move of the window.
TEST(Start, NothingElseAtTheBuiltInPagesHostReachesTheNetwork) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  for (const char* address :
       {"http://kestrova.localhost/index.html", "http://kestrova.localhost:8003/",
        "https://kestrova.localhost:8443/", "https://kestrova.localhost./index.html",
        "wss://kestrova.localhost/socket"}) {
    SCOPED_TRACE(address);
    program.page({"resource", address});
    const auto answered =
        program.wait("resource", [&](const Line& l) { return field(l, 1) == address; });
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(field(*answered, 2), "404");

    ASSERT_TRUE(program.navigate(address).has_value());
    EXPECT_EQ(field(program.seen("navigation-decided").back(), 2), "cancelled");
  }
  program.settle();
  for (const Line& line : program.seen("network"))
    EXPECT_EQ(field(line, 1).find("kestrova.localhost"), std::string::npos) << field(line, 1);
  EXPECT_TRUE(program.handed_out().empty()) << "refused silently";
  program.close_and_check();
}

// ---- a runtime that starts late or not at all
// ---------------------------------------------------------

std::vector<std::string> environment_outcomes(const Program& program) {
  std::vector<std::string> out;
  for (const Line& line : program.seen("environment-created")) out.push_back(field(line, 1));
  return out;
}

// A fresh install still setting itself up refuses the first environments: the program asks again
// with a fresh lookup until one comes, and the window comes up as usual.
TEST(RuntimeStart, AnEnvironmentRefusedTwiceIsAskedForAgain) {
  Program program({}, L"", L"environment-fails-twice");
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  const std::string not_found = std::to_string(static_cast<HRESULT>(0x80070490));
  EXPECT_EQ(environment_outcomes(program), (std::vector<std::string>{not_found, not_found, "0"}));
  EXPECT_EQ(program.seen("controller-created").size(), 1u);
  program.close_and_check();
}

// One that keeps refusing: after its tries a dialog names the runtime's version and the code,
// offers no download, and the program then ends as a failed start does.
TEST(RuntimeStart, ARuntimeThatNeverStartsIsNamedWithItsCode) {
  Program program({}, L"", L"environment-fails");
  ASSERT_TRUE(program.started());
  const HWND dialog = program.dialog();
  ASSERT_NE(dialog, nullptr) << "no dialog appeared";
  const std::string text = kestrova_test::text_of_dialog(dialog);
  EXPECT_NE(text.find("131.0.2903.146"), std::string::npos) << text;
  EXPECT_NE(text.find("0x80070005"), std::string::npos) << text;
  EXPECT_EQ(text.find("https://"), std::string::npos) << "no download offer: " << text;
  EXPECT_GT(environment_outcomes(program).size(), 1u) << "tried again before giving up";
  EXPECT_EQ(program.main_window(), nullptr) << "the failed window is gone";
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.wait_exit(), 0xC0000409u);
  EXPECT_NE(program.err().find("would not start"), std::string::npos) << program.err();
  EXPECT_NE(program.err().find("0x80070005"), std::string::npos) << program.err();
}

// The runtime reads these in the client's own process: the ones that would open the logged-in
// session to another program are gone before the environment is made; the rest stay.
TEST(RuntimeStart, TheRuntimeNeverSeesTheVariablesThatOpenTheSession) {
  const std::pair<const wchar_t*, const wchar_t*> set[] = {
      {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222"},
      {L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"kestrova"},
      {L"WEBVIEW2_RELEASE_CHANNELS", L"0"},
  };
  for (const auto& [name, value] : set) SetEnvironmentVariableW(name, value);
  Program program({});
  for (const auto& [name, value] : set) SetEnvironmentVariableW(name, nullptr);
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  EXPECT_EQ(program.seen("runtime-variable"),
            (std::vector<Line>{{"runtime-variable", "WEBVIEW2_RELEASE_CHANNELS", "0"}}));
  program.close_and_check();
}

// ---- the window
// --------------------------------------------------------------------------------------

// The icon group the executable carries, read as a data file at the given size.
std::size_t differing_pixels(const kestrova_test::IconBits& a, const kestrova_test::IconBits& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < std::min(a.bgra.size(), b.bgra.size()); i += 4) {
    if (!std::equal(a.bgra.begin() + i, a.bgra.begin() + i + 4, b.bgra.begin() + i)) ++count;
  }
  return count;
}

// The title bar, the taskbar and task switching show the window's big and small icons and fall
// back to its class's: each of them is the executable's own icon, pixel for pixel.
TEST(Window, ShowsTheProgramsIconBigAndSmall) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  program.page({"window-icons"});
  ASSERT_TRUE(program.wait("window-icon",
                           [&](const Line&) { return program.seen("window-icon").size() >= 4; }));

  std::vector<std::string> which;
  for (const Line& line : program.seen("window-icon")) {
    which.push_back(field(line, 1));
    SCOPED_TRACE(field(line, 1));
    const auto shown = kestrova_test::parse(field(line, 2));
    ASSERT_TRUE(shown.has_value()) << "no icon: " << field(line, 2).substr(0, 16);
    const auto expected = program_icon(shown->width, shown->height);
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(*shown == *expected)
        << shown->width << "x" << shown->height << ", " << differing_pixels(*shown, *expected)
        << " pixels differ from the executable's icon";
    if (field(line, 1) == "big") {
      EXPECT_EQ(shown->width, GetSystemMetrics(SM_CXICON));
      EXPECT_EQ(shown->height, GetSystemMetrics(SM_CYICON));
    }
  }
  EXPECT_EQ(which, (std::vector<std::string>{"big", "small", "class", "class-small"}));
  program.close_and_check();
}

// ---- links
// ---------------------------------------------------------------------------------------

TEST(Links, StartAndProbeLinksReachTheSiteOnceInOrder) {
  Program program({wide(LINK_A)});
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  EXPECT_EQ(launch_again({wide(LINK_B)}), 0u) << "a second launch during the probe";
  program.settle();
  EXPECT_TRUE(program.scripts_run().empty()) << "the start page gets no link";
  program.site_takes_links(2);

  program.site_loaded();
  ASSERT_TRUE(program.wait("execute-script",
                           [&](const Line&) { return program.scripts_run().size() >= 2; }));
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_A, LINK_B}));
  for (const Line& line : program.seen("execute-script")) EXPECT_EQ(field(line, 2), PLAY);

  // A further page of the site gets nothing again.
  const auto lobby = program.navigate("https://www.kestrovapoker.com/lobby");
  ASSERT_TRUE(lobby.has_value());
  program.settle();
  EXPECT_EQ(program.scripts_run().size(), 2u);
  program.close_and_check();
}

TEST(Links, LaunchesWhileTheWebViewStartsAreKeptInOrderAndBringTheWindowForward) {
  Program program({wide(LINK_A)}, L"environment");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait("environment-requested"));
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = program.main_window()) != nullptr; }, DEADLINE));
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(wait_for([&] { return IsIconic(window) != FALSE; }, DEADLINE));
  EXPECT_EQ(launch_again({wide(LINK_B)}), 0u);
  EXPECT_EQ(launch_again({wide(LINK_C)}), 0u);
  program.page({"release"});
  // The launches brought the window forward once it had its web view.
  EXPECT_TRUE(wait_for([&] { return IsIconic(window) == FALSE; }, DEADLINE));
  program.site_takes_links(3);

  program.site_loaded();
  ASSERT_TRUE(program.wait("execute-script",
                           [&](const Line&) { return program.scripts_run().size() >= 3; }));
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_A, LINK_B, LINK_C}));
  program.close_and_check();
}

TEST(Links, ASecondLaunchWhileTheSiteShowsIsDeliveredAtOnceAndRestoresTheWindow) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const HWND window = program.main_window();
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(wait_for([&] { return IsIconic(window) != FALSE; }, DEADLINE));
  program.site_takes_links(1);

  ChildProcess second(program_path, {wide(LINK_C)});
  EXPECT_EQ(second.wait(DEADLINE), 0u);
  EXPECT_EQ(second.out() + second.err(), "");
  ASSERT_TRUE(program.wait("execute-script"));
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_C}));
  EXPECT_TRUE(wait_for([&] { return IsIconic(window) == FALSE; }, DEADLINE));
  program.close_and_check();
}

TEST(Links, AFailedLoadIsNoSitePage) {
  Program program({wide(LINK_A)});
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  program.page({"fail-next", "13"});  // HOST_NAME_NOT_RESOLVED
  const auto failed = program.navigate(PLAY);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(field(*failed, 2), "failure");
  ASSERT_EQ(program.seen("error-page").size(), 1u);

  // The error page shows the site's address, but it is not the site's page.
  EXPECT_EQ(launch_again({wide(LINK_B)}), 0u);
  program.settle();
  EXPECT_TRUE(program.scripts_run().empty());
  program.site_takes_links(2);

  program.site_loaded();
  ASSERT_TRUE(program.wait("execute-script",
                           [&](const Line&) { return program.scripts_run().size() >= 2; }));
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_A, LINK_B}));
  program.close_and_check();
}

// ---- the engine's processes fail
// ------------------------------------------------------------------------------

std::size_t index_of(const std::vector<Line>& lines, const std::string& kind) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i][0] == kind) return i;
  return lines.size();
}

// The browser process goes: the same window gets a new environment and controller with all the
// first one had, opens the start page again, and a link handed over meanwhile reaches the site
// once, after it has loaded.
TEST(EngineFailure, ALostBrowserProcessIsMadeAgainInTheSameWindow) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const HWND window = program.main_window();
  ASSERT_NE(window, nullptr);

  program.process_fails("browser-exited");
  EXPECT_EQ(launch_again({wide(LINK_A)}), 0u);
  ASSERT_TRUE(program.first_page_loaded_since("browser-exited"));
  program.settle();
  EXPECT_TRUE(program.scripts_run().empty()) << "the start page gets no link";

  const std::vector<Line> after = program.since_last("browser-exited");
  const auto count = [&](const std::string& kind, const std::string& first = "") {
    return std::count_if(after.begin(), after.end(), [&](const Line& l) {
      return l[0] == kind && (first.empty() || field(l, 1) == first);
    });
  };
  EXPECT_EQ(count("environment-requested"), 1) << "a fresh environment, looked up anew";
  EXPECT_EQ(count("controller-created", "0"), 1);
  // The same resource filters as the first web view had.
  const auto filters = static_cast<std::ptrdiff_t>(program.seen("filter-added").size());
  EXPECT_GT(count("filter-added"), 0);
  EXPECT_EQ(count("filter-added") * 2, filters);
  EXPECT_EQ(count("background"), 1);
  for (const char* event :
       {"add_NavigationStarting", "add_NavigationCompleted", "add_NewWindowRequested",
        "add_WebResourceRequested", "add_WebMessageReceived", "add_ProcessFailed"}) {
    EXPECT_EQ(count("handler-added", event), 1) << event;
  }
  // The bridge is registered, and has answered, before the first navigation of the new view.
  const std::size_t registered = index_of(after, "document-script-added");
  const std::size_t navigated = index_of(after, "navigation-starting");
  EXPECT_LT(registered, navigated);
  ASSERT_LT(navigated, after.size());
  EXPECT_EQ(field(after[navigated], 2), START_PAGE);
  const auto served = std::find_if(after.begin(), after.end(), [](const Line& l) {
    return l[0] == "resource" && field(l, 1) == START_PAGE;
  });
  ASSERT_NE(served, after.end()) << "the start page is served again";
  EXPECT_EQ(field(*served, 2), "200");
  const auto bridge = std::find_if(after.begin(), after.end(),
                                   [](const Line& l) { return l[0] == "document-script"; });
  ASSERT_NE(bridge, after.end());
  EXPECT_NE(field(*bridge, 2).find(kestrova::bridge_script()), std::string::npos);
  EXPECT_EQ(program.main_window(), window) << "the same window";

  program.site_takes_links(1);
  const auto site = program.navigate(PLAY);
  ASSERT_TRUE(site.has_value());
  ASSERT_TRUE(program.wait("execute-script"));
  program.settle();
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_A})) << "delivered once, after the site";
  program.close_and_check();
}

// True once a load of that address has completed well after the last line of that kind.
bool loaded_since(const Program& program, const std::string& kind, const std::string& address) {
  return wait_for(
      [&] {
        std::string id;
        for (const Line& line : program.since_last(kind)) {
          if (line[0] == "navigation-starting" && field(line, 2) == address) id = field(line, 1);
          if (!id.empty() && line[0] == "navigation-completed" && field(line, 1) == id &&
              field(line, 2) == "success") {
            return true;
          }
        }
        return false;
      },
      DEADLINE);
}

std::size_t navigations_since(const Program& program, const std::string& kind) {
  const auto lines = program.since_last(kind);
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [](const Line& l) { return l[0] == "navigation-starting"; }));
}

// A frame's renderer ending changes nothing; the main frame's loads the site page again by itself,
// and a link handed over meanwhile reaches it once.
TEST(EngineFailure, TheMainFramesRendererEndingLoadsTheSitePageAgain) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.process_fails("frame-render-exited");
  EXPECT_EQ(navigations_since(program, "process-failed"), 0u);

  program.site_takes_links(1);
  program.page({"process-failed", "render-exited"});
  EXPECT_EQ(launch_again({wide(LINK_A)}), 0u);
  ASSERT_TRUE(loaded_since(program, "process-failed", PLAY)) << "the site page loads again";
  ASSERT_TRUE(program.wait("execute-script"));
  program.settle();
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_A}));
  program.close_and_check();
}

// True once a main-frame navigation to that address has started after the last line of that kind.
bool started_since(const Program& program, const std::string& kind, const std::string& address) {
  return wait_for(
      [&] {
        const auto lines = program.since_last(kind);
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
          return l[0] == "navigation-starting" && field(l, 2) == address;
        });
      },
      DEADLINE);
}

// When the renderer dies again: once the site page has loaded again, or while it is still loading
// (a site that takes its renderer down as it loads; the stand-in holds the page's answer back).
enum class Death { after_the_reload, during_the_reload };

class CrashLoop : public testing::TestWithParam<Death> {};

// A renderer that dies again after each recovery: the third time the built-in error page shows,
// with the address it was showing, and its Try again brings the site back.
TEST_P(CrashLoop, EndsOnTheErrorPageOfTheSiteAddress) {
  const bool during = GetParam() == Death::during_the_reload;
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  if (during) program.page({"hold", "load"});
  for (int death = 1; death <= 2; ++death) {
    program.process_fails("render-exited");
    if (during) {
      ASSERT_TRUE(started_since(program, "process-failed", PLAY)) << "death " << death;
    } else {
      ASSERT_TRUE(loaded_since(program, "process-failed", PLAY)) << "death " << death;
    }
  }
  program.process_fails("render-exited");
  if (during) {
    program.page({"hold", ""});
    program.page({"release"});
  }
  constexpr const char* ERROR_PAGE = "https://kestrova.localhost/error.html";
  ASSERT_TRUE(loaded_since(program, "process-failed", ERROR_PAGE));
  const auto lines = program.since_last("process-failed");
  const auto served = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
    return l[0] == "resource" && field(l, 1) == ERROR_PAGE;
  });
  ASSERT_NE(served, lines.end());
  EXPECT_EQ(field(*served, 2), "200");
  EXPECT_NE(field(*served, 5).find(PLAY), std::string::npos) << "the address it was showing";
  EXPECT_NE(field(*served, 5).find("data-retry=\"on-click\""), std::string::npos)
      << "nothing loads the address again but the player";
  EXPECT_EQ(navigations_since(program, "process-failed"), 1u) << "no further reload";

  // Try again: the page loads the address, and the site is back.
  ASSERT_TRUE(program.navigate(PLAY).has_value());
  program.site_takes_links(1);
  EXPECT_EQ(launch_again({wide(LINK_B)}), 0u);
  ASSERT_TRUE(program.wait("execute-script"));
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_B}));
  program.close_and_check();
}

INSTANTIATE_TEST_SUITE_P(EngineFailure, CrashLoop,
                         testing::Values(Death::after_the_reload, Death::during_the_reload),
                         [](const testing::TestParamInfo<Death>& death) {
                           return std::string(death.param == Death::after_the_reload
                                                  ? "AfterTheReload"
                                                  : "DuringTheReload");
                         });

// A page that stops answering: after a while the player is asked; the question goes by itself
// when the page answers again, and Reload the next time loads the page anew.
TEST(EngineFailure, AHungPageIsAskedAboutUntilItAnswersOrIsReloaded) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"process-failed", "unresponsive"});
  HWND question = program.dialog();
  ASSERT_NE(question, nullptr) << "no question appeared";
  const std::string text = kestrova_test::text_of_dialog(question);
  EXPECT_NE(text.find("not responding"), std::string::npos) << text;
  EXPECT_GT(program.seen("process-failed").size(), 1u) << "said again while it lasted";
  EXPECT_EQ(GetWindow(question, GW_OWNER), program.main_window()) << "owned by the window";

  program.page({"responsive"});
  EXPECT_TRUE(wait_for([&] { return !IsWindow(question); }, DEADLINE)) << "the question stays";
  program.settle();
  EXPECT_EQ(navigations_since(program, "process-failed"), 0u) << "the page is kept";

  program.page({"process-failed", "unresponsive"});
  question = program.dialog();
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(press(question, "Reload"));
  ASSERT_TRUE(loaded_since(program, "process-failed", PLAY)) << "the page loads anew";
  EXPECT_FALSE(program.seen("hung-renderer-replaced").empty());
  EXPECT_TRUE(wait_for([&] { return !IsWindow(question); }, DEADLINE));
  program.close_and_check();
}

// When the runtime will not come back, the player is told and chooses: Retry makes it again once
// the runtime starts; Close ends the program like closing its window.
TEST(EngineFailure, AnEngineThatWillNotRestartAsksRetryOrClose) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  program.page({"mode", "environment-fails"});
  program.page({"process-failed", "browser-exited"});
  HWND dialog = program.dialog();
  ASSERT_NE(dialog, nullptr) << "no question appeared";
  const std::string text = kestrova_test::text_of_dialog(dialog);
  EXPECT_NE(text.find("could not be restarted"), std::string::npos) << text;
  EXPECT_GT(program.seen("environment-created").size(), 2u) << "tried again before asking";

  program.page({"mode", ""});
  program.settle();
  ASSERT_TRUE(press(dialog, "Retry")) << text;
  ASSERT_TRUE(program.first_page_loaded_since("mode"));
  const Line started = program.seen("navigation-starting").back();
  EXPECT_EQ(field(started, 2), START_PAGE);

  program.page({"mode", "environment-fails"});
  program.page({"process-failed", "browser-exited"});
  dialog = program.dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(press(dialog, "Close"));
  EXPECT_EQ(program.wait_exit(), 0u);
  EXPECT_EQ(program.err(), "");
  for (const Line& line : program.seen()) {
    EXPECT_NE(line[0], "leak") << field(line, 1) << " still referenced at the end";
    EXPECT_NE(line[0], "fault") << field(line, 1) << " " << field(line, 2);
  }
}

// ---- page calls and closing
// ----------------------------------------------------------------------

TEST(PageCalls, AWebMessageIsRefusedAndNothingRuns) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const std::size_t navigations = program.seen("navigation-starting").size();
  program.page({"message", R"({"cmd":"plugin:opener|open_url","url":"https://example.com/"})"});
  program.page({"message", R"("plugin:deep-link|get_current")"});
  ASSERT_TRUE(program.wait(
      "message-to-page", [&](const Line&) { return program.seen("message-to-page").size() >= 2; }));
  for (const Line& reply : program.seen("message-to-page")) {
    EXPECT_TRUE(field(reply, 1).starts_with(R"({"error":"not allowed: )")) << field(reply, 1);
  }
  program.settle();
  EXPECT_EQ(program.seen("navigation-starting").size(), navigations);
  EXPECT_TRUE(program.scripts_run().empty());
  EXPECT_TRUE(program.handed_out().empty());
  program.close_and_check();
}

TEST(Closing, WhileTheWebViewStartsEndsWithZero) {
  Program program({}, L"environment");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait("environment-requested"));
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] { return (window = program.main_window()) != nullptr; }, DEADLINE));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait_exit(), 0u);
  EXPECT_EQ(program.err(), "");
  for (const Line& line : program.seen()) EXPECT_NE(line[0], "fault") << field(line, 1);
}

// ---- popups
// ------------------------------------------------------------------------------------

// A page opens a window only with the player's gesture; the window is the program's own, names
// the host it shows, goes wherever a payment flow leads over the web, and runs no bridge.
TEST(Popups, OpenOnlyWithAGestureAsWindowsOfOursThatNameTheHostTheyShow) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const auto outcome_of = [&](const char* who, const char* address) {
    const std::size_t before = program.seen("new-window-outcome").size();
    program.page({"new-window", who, address});
    program.wait("new-window-outcome",
                 [&](const Line&) { return program.seen("new-window-outcome").size() > before; });
    const auto outcomes = program.seen("new-window-outcome");
    return outcomes.size() > before ? field(outcomes.back(), 1) : std::string("none");
  };
  // A popup's navigation as its page makes it: what the rule decided, once it has completed.
  const auto popup_navigates = [&](const char* who, const char* address) {
    const std::size_t before = program.seen("popup-navigation-decided").size();
    program.page({"popup-navigate", who, address});
    program.wait("popup-navigation-completed", [&](const Line&) {
      const auto decided = program.seen("popup-navigation-decided");
      if (decided.size() <= before) return false;
      const std::string id = field(decided[before], 1);
      for (const Line& line : program.seen("popup-navigation-completed"))
        if (field(line, 1) == id) return true;
      return false;
    });
    const auto decided = program.seen("popup-navigation-decided");
    return decided.size() > before ? field(decided[before], 2) : std::string("none");
  };
  const auto title_becomes = [&](const std::string& expected) {
    return wait_for(
        [&] {
          const auto titles = program.popup_titles();
          return titles.size() == 1 && titles[0] == expected;
        },
        DEADLINE);
  };

  for (const char* address : {"https://secure.xsolla.com/paystation", "about:blank", ""}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(outcome_of("script", address), "denied") << "no gesture, no window";
  }
  program.settle();
  EXPECT_TRUE(program.popup_titles().empty());
  EXPECT_TRUE(program.seen("popup-navigation-starting").empty());

  EXPECT_EQ(outcome_of("user", "https://secure.xsolla.com/paystation?token=1"), "host-window");
  ASSERT_TRUE(program.wait("popup-navigation-completed"));
  EXPECT_EQ(field(program.seen("popup-navigation-completed")[0], 2), "success");
  EXPECT_TRUE(title_becomes("secure.xsolla.com — Kestrova Poker"))
      << (program.popup_titles().empty() ? "no popup" : program.popup_titles()[0]);

  // The card issuer's check page on a host nobody lists: the popup goes there, and says so.
  EXPECT_EQ(popup_navigates("script", "https://acs.issuer.example/3ds?tx=9"), "allowed");
  EXPECT_TRUE(title_becomes("acs.issuer.example — Kestrova Poker"));
  // Never the built-in page's host; other addresses only when the player asked for them.
  EXPECT_EQ(popup_navigates("user", "https://kestrova.localhost/index.html"), "cancelled");
  EXPECT_EQ(popup_navigates("user", "http://kestrova.localhost:8003/"), "cancelled");
  EXPECT_EQ(popup_navigates("script", "mailto:pay@example.com"), "cancelled");
  EXPECT_EQ(popup_navigates("user", "tel:+441234567890"), "cancelled");
  EXPECT_TRUE(title_becomes("acs.issuer.example — Kestrova Poker")) << "the page shown stays";
  ASSERT_TRUE(wait_for([&] { return !program.handed_out().empty(); }, DEADLINE));
  program.settle();
  std::vector<std::string> handed_out;
  for (const Line& line : program.handed_out()) handed_out.push_back(field(line, 4));
  EXPECT_EQ(handed_out, std::vector<std::string>{"tel:+441234567890"});

  // The bridge and page calls stay in the main window.
  EXPECT_TRUE(program.seen("popup-document-script").empty());
  EXPECT_TRUE(program.seen("popup-network").size() >= 2);
  for (const Line& line : program.seen("popup-network"))
    EXPECT_EQ(field(line, 1).find("kestrova.localhost"), std::string::npos) << field(line, 1);

  // Closing the main window closes its popup, which leaves nothing registered behind.
  program.close_and_check();
  const auto closed = program.seen("popup-closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(field(closed[0], 1), "0");
}

// A page that moves itself to other applications' addresses in a loop opens the player's
// applications once per page load; what the player clicks always goes out.
TEST(HandOuts, AClickLessOneOfTheMainFrameGoesOutOncePerPageLoad) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  const auto decided = [&](const char* address, bool user) {
    const auto done = program.navigate(address, user);
    return done ? field(program.seen("navigation-decided").back(), 2) : std::string("none");
  };
  EXPECT_EQ(decided("tel:+441234567890", false), "cancelled");
  EXPECT_EQ(decided("mailto:again@example.com", false), "cancelled");
  EXPECT_EQ(decided("https://example.com/again", false), "cancelled");
  EXPECT_EQ(decided("https://example.com/clicked", true), "cancelled");
  EXPECT_EQ(decided("https://www.kestrovapoker.com/lobby", false), "allowed");
  EXPECT_EQ(decided("tg://resolve?domain=kestrova", false), "cancelled");
  EXPECT_EQ(decided("whatsapp://send?text=again", false), "cancelled");
  program.settle();
  std::vector<std::string> handed_out;
  ASSERT_TRUE(wait_for([&] { return program.handed_out().size() >= 3; }, DEADLINE));
  program.settle();
  for (const Line& line : program.handed_out()) handed_out.push_back(field(line, 4));
  // Each handler process starts on its own: they may record in any order.
  std::ranges::sort(handed_out);
  EXPECT_EQ(handed_out,
            (std::vector<std::string>{"https://example.com/clicked", "tel:+441234567890",
                                      "tg://resolve?domain=kestrova"}));
  program.close_and_check();
}

// Wherever and however large a page asks for its popup, the popup stays whole on the screen.
TEST(Popups, StayWholeOnTheScreenWhereverThePageAsks) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  for (const auto& [left, top, width, height] :
       {std::tuple{"4294937296", "4294937296", "320", "200"},
        std::tuple{"4000000000", "0", "4294967295", "4294967295"}}) {
    SCOPED_TRACE(std::string(left) + " " + top + " " + width + " " + height);
    const std::size_t before = program.seen("popup-navigation-completed").size();
    program.page({"new-window", "user", "https://secure.xsolla.com/pay", left, top, width, height});
    ASSERT_TRUE(program.wait("popup-navigation-completed", [&](const Line&) {
      return program.seen("popup-navigation-completed").size() > before;
    }));
    HWND popup = nullptr;
    ASSERT_TRUE(wait_for([&] { return (popup = program.window_of(L"", L"KestrovaShellPopup")); },
                         DEADLINE));
    RECT shown{};
    GetWindowRect(popup, &shown);
    EXPECT_GE(shown.left, work.left);
    EXPECT_GE(shown.top, work.top);
    EXPECT_LE(shown.right, work.right);
    EXPECT_LE(shown.bottom, work.bottom);
    if (std::string_view(width) == "320") {
      RECT client{};
      GetClientRect(popup, &client);
      EXPECT_EQ(client.right - client.left, 320) << "the size asked, when it fits";
      EXPECT_EQ(client.bottom - client.top, 200);
    }
    PostMessageW(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(popup); }, DEADLINE));
  }
  program.close_and_check();
}

// ---- frames
// -----------------------------------------------------------------------------------------

struct FrameCase {
  const char* address;
  bool allowed;
};

// The frames of a page (the site's own, an advert, a card issuer's check) go wherever the web
// goes, in the main window and in a popup alike; the built-in page's host and other applications'
// addresses are refused without a word, even when clicked: nothing of theirs reaches the network
// or the program's own pages, and nothing is handed out.
TEST(Frames, FollowTheFrameRuleInTheMainWindowAndInPopups) {
  const FrameCase cases[] = {
      {"https://www.kestrovapoker.com/news", true},
      {"https://acs.issuer.example/3ds?tx=9", true},
      {"http://ads.example/banner", true},
      {"about:blank", true},
      {"data:text/html,hello", true},
      {"http://kestrova.localhost:8003/", false},
      {"https://kestrova.localhost:8443/", false},
      {"http://kestrova.localhost/index.html", false},
      {"https://kestrova.localhost/index.html", false},
      {"https://user@kestrova.localhost/", false},
      {"mailto:someone@example.com", false},
      {"tel:+441234567890", false},
      {"file:///C:/Windows/win.ini", false},
      {"vod.iruvozirarovo.zazuv://auth-callback?code=1", false},
  };
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"new-window", "user", "https://secure.xsolla.com/paystation"});
  ASSERT_TRUE(program.wait("popup-navigation-completed"));
  program.settle();
  const std::size_t from = program.seen().size();

  for (const std::string window : {"", "popup-"}) {
    for (const FrameCase& c : cases) {
      for (const char* who : {"user", "script"}) {
        SCOPED_TRACE((window.empty() ? "main window: " : "popup: ") + std::string(c.address) + " " +
                     who);
        const std::string decided_kind = window + "frame-navigation-decided";
        const std::size_t before = program.seen(decided_kind).size();
        program.page({window + "frame", who, c.address});
        ASSERT_TRUE(program.wait(
            decided_kind, [&](const Line&) { return program.seen(decided_kind).size() > before; }));
        EXPECT_EQ(field(program.seen(decided_kind)[before], 2),
                  c.allowed ? "allowed" : "cancelled");
        if (c.allowed) {
          EXPECT_TRUE(program.wait(window + "frame-document", [&](const Line& l) {
            return field(l, 2) == c.address;
          })) << "the frame shows it";
        }
      }
    }
  }
  program.settle();
  const std::vector<Line> all = program.seen();
  for (const Line& line : std::span(all).subspan(from)) {
    if (line[0] != "network" && line[0] != "popup-network" && line[0] != "resource" &&
        line[0] != "popup-resource") {
      continue;
    }
    const std::string address = field(line, 1);
    for (const FrameCase& c : cases) {
      if (!c.allowed) {
        EXPECT_NE(address, c.address) << line[0];
      }
    }
  }
  EXPECT_TRUE(program.handed_out().empty()) << "a frame hands nothing out";
  program.close_and_check();
}

// ---- policy in the engine's terms
// ----------------------------------------------------------------

struct PolicyCase {
  const char* address;
  bool navigation_allowed;
  const char* new_window;  // the stand-in's outcome: "runtime-popup" or "denied"
  const char* handed_out;  // what the default handler receives, or nullptr
  bool window_handed_out;
};

constexpr const char* POPUP = "host-window";
constexpr const char* DENIED = "denied";

// One program for the whole table: each row is a navigation and a user's new-window request.
TEST(Policy, EveryRowInNavigationStartingAndNewWindowRequested) {
  const PolicyCase cases[] = {
      {"https://www.kestrovapoker.com/lobby", true, POPUP, nullptr, false},
      {"https://kestrovapoker.com/", true, POPUP, nullptr, false},
      // The built-in page only at the origin the shell serves; nothing else at its host.
      {"kestrova://localhost/index.html", false, DENIED, nullptr, false},
      {"https://kestrova.localhost/index.html", true, DENIED, nullptr, false},
      {"http://kestrova.localhost:8080/x", false, DENIED, nullptr, false},
      {"https://secure.xsolla.com/paystation", true, POPUP, nullptr, false},
      {"https://www.sandbox.paypal.com/checkout", true, POPUP, nullptr, false},
      {"data:text/html,hello", true, DENIED, nullptr, false},
      {"blob:https://www.kestrovapoker.com/0b7c", true, DENIED, nullptr, false},
      {"about:blank", true, POPUP, nullptr, false},
      {"about:blank#top", true, DENIED, nullptr, false},
      {"https://Example.COM/a b?q=1 2", false, DENIED, "https://example.com/a%20b?q=1%202", true},
      {"http://www.kestrovapoker.com/", false, DENIED, "http://www.kestrovapoker.com/", true},
      {"https://sandbox.paypal.com/", false, DENIED, "https://sandbox.paypal.com/", true},
      {"mailto:someone@example.com", false, DENIED, "mailto:someone@example.com", true},
      {"tel:+441234567890", false, DENIED, "tel:+441234567890", true},
      {"tg://resolve?domain=kestrova", false, DENIED, "tg://resolve?domain=kestrova", true},
      {"whatsapp://send?text=hi", false, DENIED, "whatsapp://send?text=hi", true},
      {"file:///C:/Windows/win.ini", false, DENIED, nullptr, false},
      {"ftp://example.com/file", false, DENIED, nullptr, false},
      {"sms:+441234567890", false, DENIED, nullptr, false},
      {"vod.iruvozirarovo.zazuv://auth-callback?code=1", false, DENIED, nullptr, false},
  };
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();

  std::vector<std::string> expected_hand_offs;
  const auto check_hand_off = [&](const char* expected) {
    if (expected == nullptr) return;
    expected_hand_offs.emplace_back(expected);
    const auto nth = static_cast<std::size_t>(
        std::count(expected_hand_offs.begin(), expected_hand_offs.end(), expected));
    std::optional<Line> got;
    wait_for(
        [&] {
          std::size_t seen = 0;
          for (const Line& line : program.handed_out()) {
            if (field(line, 4) == expected && ++seen == nth) got = line;
          }
          return got.has_value();
        },
        DEADLINE);
    ASSERT_TRUE(got.has_value()) << "not handed to the default handler as one argument";
    EXPECT_EQ(field(*got, 2), "1") << "one argument; command line " << field(*got, 3);
    // The hand-off runs once the engine's handler has returned, never inside it.
    EXPECT_EQ(field(*got, 1), "none") << "the system was asked from inside that handler";
  };

  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.address);
    const auto done = program.navigate(c.address, /*user=*/true);
    ASSERT_TRUE(done.has_value());
    const Line decided = program.seen("navigation-decided").back();
    EXPECT_EQ(field(decided, 2), c.navigation_allowed ? "allowed" : "cancelled");
    if (!c.navigation_allowed) {
      EXPECT_EQ(field(*done, 3), "14") << "OPERATION_CANCELED";
    }
    check_hand_off(c.navigation_allowed ? nullptr : c.handed_out);

    const std::size_t windows = program.seen("new-window-outcome").size();
    program.page({"new-window", "user", c.address});
    ASSERT_TRUE(program.wait("new-window-outcome", [&](const Line&) {
      return program.seen("new-window-outcome").size() > windows;
    }));
    const Line outcome = program.seen("new-window-outcome").back();
    EXPECT_EQ(field(outcome, 1), c.new_window);
    check_hand_off(c.window_handed_out ? c.handed_out : nullptr);
  }
  // A script's own request without a gesture opens and hands out nothing; one without an address
  // is a blank window of ours.
  for (const auto& [who, address, expected] :
       {std::tuple{"script", "https://example.com/popup", DENIED}, std::tuple{"user", "", POPUP}}) {
    SCOPED_TRACE(std::string(who) + " " + address);
    const std::size_t windows = program.seen("new-window-outcome").size();
    program.page({"new-window", who, address});
    ASSERT_TRUE(program.wait("new-window-outcome", [&](const Line&) {
      return program.seen("new-window-outcome").size() > windows;
    }));
    EXPECT_EQ(field(program.seen("new-window-outcome").back(), 1), expected);
  }
  program.settle();
  std::vector<std::string> handed_out;
  for (const Line& line : program.handed_out()) handed_out.push_back(field(line, 4));
  EXPECT_EQ(handed_out, expected_hand_offs) << "each address handed out once, in order";
  program.close_and_check();
}

// The serialised address of a mailto link keeps '"' and spaces, which would break the handler's
// quoted "%1" open: handed out percent-encoded, it arrives as exactly one argument.
TEST(Policy, AMailtoAddressWithQuotesAndSpacesArrivesAsOneArgument) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  ASSERT_TRUE(program.navigate(R"(mailto:"a b"@example.com?subject=x y)", true).has_value());
  ASSERT_TRUE(wait_for([&] { return !program.handed_out().empty(); }, DEADLINE));
  const Line got = program.handed_out()[0];
  EXPECT_EQ(field(got, 2), "1") << field(got, 3);
  EXPECT_EQ(field(got, 4), "mailto:%22a%20b%22@example.com?subject=x%20y");
  program.close_and_check();
}

// ---- links handed over by the shell
// ------------------------------------------------------------

constexpr const wchar_t* SCHEME_KEY = L"Software\\Classes\\vod.iruvozirarovo.zazuv";

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

struct RegistryValue {
  std::wstring name;
  DWORD type = REG_NONE;
  std::wstring text;  // the data as UTF-16, its terminating null included
  bool operator==(const RegistryValue&) const = default;
};

void PrintTo(const RegistryValue& value, std::ostream* out) {
  *out << "{\"" << shell::win32::to_utf8(value.name) << "\", type " << value.type << ", \""
       << shell::win32::to_utf8(value.text) << "\" (" << value.text.size() << " characters)}";
}

std::wstring registry_text(const std::wstring& text) {
  return text + L'\0';
}

// Every value and subkey of a key, read raw: what the shell finds there, not what an API makes
// of it.
struct RegistryKey {
  std::vector<RegistryValue> values;
  std::vector<std::wstring> subkeys;
};

std::optional<RegistryKey> read_key(HKEY root, const std::wstring& path) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
  const shell::win32::UniqueKey key(opened);
  RegistryKey out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_size = 256;
    DWORD type = 0;
    BYTE data[2048];
    DWORD data_size = sizeof data;
    if (RegEnumValueW(opened, i, name, &name_size, nullptr, &type, data, &data_size) !=
        ERROR_SUCCESS) {
      break;
    }
    out.values.push_back(
        {name, type,
         std::wstring(reinterpret_cast<const wchar_t*>(data), data_size / sizeof(wchar_t))});
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_size = 256;
    if (RegEnumKeyExW(opened, i, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    out.subkeys.emplace_back(name);
  }
  return out;
}

// The scheme's key the program wrote for the current user at its start, value by value as the
// shell reads it to open a link: a URL protocol (the "URL Protocol" value), opened by the default
// verb "open" (no other verb, no delegate that would take precedence over the command), whose
// command runs this executable with the link as its one quoted argument.
void expect_scheme_registered_for_the_user() {
  const std::wstring root = SCHEME_KEY;
  const auto scheme = read_key(HKEY_CURRENT_USER, root);
  ASSERT_TRUE(scheme.has_value()) << "no key HKCU\\" << shell::win32::to_utf8(root);
  EXPECT_EQ(scheme->values,
            (std::vector<RegistryValue>{
                {L"", REG_SZ, registry_text(L"URL:vod.iruvozirarovo.zazuv protocol")},
                {L"URL Protocol", REG_SZ, registry_text(L"")}}));
  EXPECT_EQ(scheme->subkeys, (std::vector<std::wstring>{L"DefaultIcon", L"shell"}));

  const auto icon = read_key(HKEY_CURRENT_USER, root + L"\\DefaultIcon");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->values,
            (std::vector<RegistryValue>{{L"", REG_SZ, registry_text(program_path + L",0")}}));

  const auto shell = read_key(HKEY_CURRENT_USER, root + L"\\shell");
  ASSERT_TRUE(shell.has_value());
  EXPECT_TRUE(shell->values.empty()) << "a default verb other than open";
  EXPECT_EQ(shell->subkeys, (std::vector<std::wstring>{L"open"}));
  const auto open = read_key(HKEY_CURRENT_USER, root + L"\\shell\\open");
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->subkeys, (std::vector<std::wstring>{L"command"}));
  const auto command = read_key(HKEY_CURRENT_USER, root + L"\\shell\\open\\command");
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->values,
            (std::vector<RegistryValue>{
                {L"", REG_SZ, registry_text(L"\"" + program_path + L"\" \"%1\"")}}));
  EXPECT_TRUE(command->subkeys.empty());
}

// Windows looks a scheme up in HKEY_CLASSES_ROOT, where the current user's classes are merged in
// over the machine's. Wine 8's HKEY_CLASSES_ROOT is the machine's classes alone (the probe
// ShellOpen.WineLooksUpAUrlSchemeInTheMachineClassesOnly shows it), so a link of a scheme
// registered for the current user opens nothing there. Where the program's key is not seen through
// HKEY_CLASSES_ROOT, this copies it, unchanged, into the machine's classes for the length of a
// test; the program itself only ever writes the per-user key.
class SchemeSeenByTheShell {
 public:
  SchemeSeenByTheShell() {
    HKEY merged = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"vod.iruvozirarovo.zazuv", 0, KEY_READ, &merged) ==
        ERROR_SUCCESS) {
      RegCloseKey(merged);
      return;
    }
    HKEY from = nullptr;
    HKEY to = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SCHEME_KEY, 0, KEY_READ, &from) != ERROR_SUCCESS) return;
    const shell::win32::UniqueKey from_key(from);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SCHEME_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to,
                        nullptr) != ERROR_SUCCESS) {
      return;
    }
    const shell::win32::UniqueKey to_key(to);
    copied_ = RegCopyTreeW(from, nullptr, to) == ERROR_SUCCESS;
  }
  ~SchemeSeenByTheShell() {
    if (copied_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, SCHEME_KEY);
  }
  SchemeSeenByTheShell(const SchemeSeenByTheShell&) = delete;
  SchemeSeenByTheShell& operator=(const SchemeSeenByTheShell&) = delete;

 private:
  bool copied_ = false;
};

// A minimal probe without our program: the recording handler registered for two schemes of its
// own, one for the current user only and one for the machine, each opened by the shell.
TEST(ShellOpen, WineLooksUpAUrlSchemeInTheMachineClassesOnly) {
  if (!under_wine()) GTEST_SKIP() << "Windows merges the current user's classes in";
  const std::wstring log = (work_folder / "probe-handler.log").wstring();
  SetEnvironmentVariableW(L"KESTROVA_HANDLER_LOG", log.c_str());
  const std::wstring command = L"\"" + recorder_path + L"\" \"%1\"";
  for (const auto& [root, scheme] : {std::pair{HKEY_CURRENT_USER, L"kestrova-probe-user"},
                                     std::pair{HKEY_LOCAL_MACHINE, L"kestrova-probe-machine"}}) {
    const std::wstring key = std::wstring(L"Software\\Classes\\") + scheme;
    set_value(root, key, nullptr, std::wstring(L"URL:") + scheme);
    set_value(root, key, L"URL Protocol", L"");
    set_value(root, key + L"\\shell\\open\\command", nullptr, command);
  }

  const ShellOpened user = shell_open(L"kestrova-probe-user://x?code=1");
  EXPECT_FALSE(user.ok);
  EXPECT_EQ(user.result, SE_ERR_NOASSOC);
  EXPECT_EQ(user.process, nullptr);

  const ShellOpened machine = shell_open(L"kestrova-probe-machine://x?code=2");
  ASSERT_TRUE(machine.ok) << machine.result;
  ASSERT_NE(machine.process, nullptr);
  EXPECT_EQ(machine.process->wait(DEADLINE), 0u);
  const auto handed = kestrova_test::read_lines(log);
  ASSERT_EQ(handed.size(), 1u) << "the per-user scheme started nothing, the machine's one handler";
  EXPECT_EQ(field(handed[0], 2), "1");
  EXPECT_EQ(field(handed[0], 4), "kestrova-probe-machine://x?code=2");
}

TEST(ShellHandOver, ALinkReachesTheRunningClientOnceAndRestoresItsWindow) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.site_loaded();
  expect_scheme_registered_for_the_user();
  const SchemeSeenByTheShell seen;
  const HWND window = program.main_window();
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(wait_for([&] { return IsIconic(window) != FALSE; }, DEADLINE));
  program.site_takes_links(1);

  const ShellOpened opened = shell_open(wide(LINK_C));
  ASSERT_TRUE(opened.ok) << "ShellExecuteExW: " << opened.result;
  ASSERT_NE(opened.process, nullptr);
  EXPECT_NE(opened.process->id(), program.id());
  EXPECT_EQ(opened.process->wait(DEADLINE), 0u) << "the launch the shell made hands over and ends";
  ASSERT_TRUE(program.wait("execute-script"));
  EXPECT_TRUE(wait_for([&] { return IsIconic(window) == FALSE; }, DEADLINE));
  program.settle();
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_C}));
  program.close_and_check();
}

TEST(ShellHandOver, ALinkWithNoClientRunningStartsOneThatDeliversItAfterTheSiteLoaded) {
  {
    // The scheme is registered at a start; the player has closed that client since.
    Program first({});
    ASSERT_TRUE(first.started());
    first.start_page_loaded();
    first.close_and_check();
  }
  expect_scheme_registered_for_the_user();
  const SchemeSeenByTheShell seen;

  Program program = Program::opened_by_shell(wide(LINK_A));
  ASSERT_TRUE(program.started()) << "the shell started no client";
  program.start_page_loaded();
  program.settle();
  EXPECT_TRUE(program.scripts_run().empty()) << "the start page gets no link";
  program.site_takes_links(1);
  program.site_loaded();
  ASSERT_TRUE(program.wait("execute-script"));
  program.settle();
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_A}));
  for (const Line& line : program.seen("execute-script")) EXPECT_EQ(field(line, 2), PLAY);
  program.close_and_check();
}

}  // namespace
