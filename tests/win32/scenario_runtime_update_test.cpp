// A runtime update in the middle of play (scenario_program.h). One browser process serves the
// profile's folder at a time, and an environment made while it runs binds to it: a popup is the
// page's own new window only when made on the opener's environment, and an update is applied only
// by closing every web view, waiting for the browser process to end, and starting anew. What the
// runtime leaves undocumented here (standin/runtime.h: fact) is run under each of its answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialog_text.h"
#include "scenario_program.h"

namespace {

using namespace kestrova_scenario;

constexpr const char* PAYMENT = "https://secure.xsolla.com/paystation?token=1";

// The stand-in's answers to the undocumented facts for one run.
struct Facts {
  const char* update_folder;   // removed | kept
  const char* dead_remove;     // ok | fails
  const char* new_controller;  // hidden | visible
};

std::string describe(const Facts& facts) {
  return std::string("update-folder=") + facts.update_folder + ",dead-remove=" + facts.dead_remove +
         ",new-controller=" + facts.new_controller;
}

// Starts the program with those facts in its stand-in's environment.
Program start_with(const Facts& facts) {
  SetEnvironmentVariableW(L"KESTROVA_STANDIN_FACTS", wide(describe(facts).c_str()).c_str());
  Program program({});
  SetEnvironmentVariableW(L"KESTROVA_STANDIN_FACTS", nullptr);
  return program;
}

std::size_t index_of(const std::vector<Line>& lines, const std::string& kind,
                     const std::string& first = "") {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i][0] == kind && (first.empty() || field(lines[i], 1) == first)) return i;
  return lines.size();
}

// The page asks for the payment window; the outcome of its request.
std::string request_payment_window(const Program& program) {
  const std::size_t before = program.seen("new-window-outcome").size();
  program.page({"new-window", "user", PAYMENT});
  std::string outcome;
  wait_for(
      [&] {
        const auto outcomes = program.seen("new-window-outcome");
        if (outcomes.size() <= before) return false;
        outcome = field(outcomes[before], 1);
        return true;
      },
      DEADLINE);
  return outcome;
}

// The payment page showed in a popup that is the page's own new window.
void payment_window_shows(const Program& program) {
  const auto shown = program.wait("popup-navigation-completed",
                                  [](const Line& l) { return field(l, 2) == "success"; });
  ASSERT_TRUE(shown.has_value()) << "no popup showed its page";
  EXPECT_EQ(field(program.seen("popup-navigation-starting").back(), 2), PAYMENT);
}

void hands_over(const Program& program, const char* link) {
  program.site_takes_links(1);
  EXPECT_EQ(launch_again({wide(link)}), 0u) << "the second launch hands over and ends with 0";
}

std::string test_name(const testing::TestParamInfo<Facts>& info) {
  std::string name = describe(info.param);
  for (char& c : name)
    if (c == '=' || c == ',' || c == '-') c = '_';
  return name;
}

// The program's event log of the last run (the lines from its last start on), found in the
// profile folder the program gave the runtime.
std::string event_log_of_last_run(const Program& program) {
  const auto asked = program.seen("environment-requested");
  if (asked.empty()) return {};
  const std::filesystem::path file =
      std::filesystem::path(wide(field(asked.front(), 3).c_str())) / "logs" / "events.log";
  std::ifstream in(file, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t start = all.rfind("Z start ");
  return start == std::string::npos ? all : all.substr(start);
}

class RuntimeUpdate : public testing::TestWithParam<Facts> {};
class UpdateRestart : public testing::TestWithParam<Facts> {};

// After an update a popup the runtime refuses for a moment is asked of the same environment
// again: it opens as the page's own new window (its opener and form posts reach the table), and
// nothing of the main window is restarted by itself. Where the update removed the running
// version's folder no popup can be made on it any more: the request is answered without a window
// and the player is offered the restart; Later leaves everything as it is.
TEST_P(RuntimeUpdate, APopupIsMadeOnTheOpenersEnvironmentOrTheRestartIsOffered) {
  SCOPED_TRACE(describe(GetParam()));
  Program program = start_with(GetParam());
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"update"});
  program.page(
      {"refuse-controllers", "1", std::to_string(HRESULT_FROM_WIN32(ERROR_INVALID_STATE))});

  const std::string outcome = request_payment_window(program);
  if (std::string(GetParam().update_folder) == "kept") {
    EXPECT_EQ(outcome, "host-window") << "the popup is not the page's new window";
    payment_window_shows(program);
  } else {
    EXPECT_EQ(outcome, "denied");
    const HWND offer = program.dialog();
    ASSERT_NE(offer, nullptr) << "the player was not offered the restart";
    EXPECT_NE(kestrova_test::text_of_dialog(offer).find("web engine was updated"),
              std::string::npos);
    ASSERT_TRUE(press(offer, "Later"));
  }
  program.settle();
  const auto after = program.since_last("runtime-updated");
  EXPECT_EQ(index_of(after, "environment-requested"), after.size())
      << "a fresh environment was asked for";
  EXPECT_EQ(index_of(after, "closed"), after.size()) << "the main window's web view was closed";

  // The main window runs on: it loads, and it takes links.
  const auto site = program.navigate(PLAY);
  ASSERT_TRUE(site.has_value());
  EXPECT_EQ(field(site.value_or(Line{}), 2), "success");
  hands_over(program, LINK_A);
  ASSERT_TRUE(program.wait("execute-script"));
  program.settle();
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_A}));
  program.close_and_check();
}

// The player agrees: every web view of the old browser closes, the new environment is asked for
// only once that browser process has ended (before, it would bind to the old one again), the site
// page comes back with a link handed over meanwhile delivered once, and the payment window then
// opens as the page's own.
TEST_P(UpdateRestart, ThePlayerAgreedToClosesWaitsForTheOldBrowserAndKeepsTheLinks) {
  SCOPED_TRACE(describe(GetParam()));
  Program program = start_with(GetParam());
  ASSERT_TRUE(program.started());
  program.site_loaded();
  program.page({"update"});
  program.page({"hold", "shutdown"});
  EXPECT_EQ(request_payment_window(program), "denied");
  const HWND offer = program.dialog();
  ASSERT_NE(offer, nullptr) << "the player was not offered the restart";
  ASSERT_TRUE(press(offer, "Restart now"));
  ASSERT_TRUE(program.wait("browser-process-ending"));
  // Until the old browser has let go of the folder, the link waits, and nothing new is asked for.
  hands_over(program, LINK_A);
  program.settle();
  EXPECT_TRUE(program.scripts_run().empty()) << "a link went to a page being closed";
  program.page({"release"});
  ASSERT_TRUE(program.first_page_loaded_since("browser-process-ending"));
  EXPECT_TRUE(program.scripts_run().empty()) << "a link went to the start page";
  const auto site = program.navigate(PLAY);
  ASSERT_TRUE(site.has_value());
  ASSERT_EQ(field(*site, 2), "success");
  ASSERT_TRUE(program.wait("execute-script"));
  program.settle();
  EXPECT_EQ(program.scripts_run(), deliveries({LINK_A}));

  const auto after = program.since_last("runtime-updated");
  const std::size_t closed = index_of(after, "closed");
  const std::size_t ended = index_of(after, "browser-process-exited");
  const std::size_t asked = index_of(after, "environment-requested");
  EXPECT_LT(closed, ended) << "the old browser ended before the window's web view closed";
  EXPECT_LT(ended, asked) << "the new environment was asked for before the old browser ended";
  EXPECT_LT(index_of(after, "environment-browser", "new"), after.size())
      << "the new environment bound to the old browser";
  const auto visible = program.seen("visible");
  ASSERT_FALSE(visible.empty());
  EXPECT_EQ(field(visible.back(), 1), "1") << "the new web view stays hidden";

  EXPECT_EQ(request_payment_window(program), "host-window");
  payment_window_shows(program);
  program.close_and_check(2);

  // What support reads: the update's story, and neither the payment's token nor the login code.
  const std::string log = event_log_of_last_run(program);
  for (const char* event :
       {"engine.update-available", "popup.not-made", "engine.update-offer answer=restart",
        "engine.update-restart", "engine.restarted"}) {
    EXPECT_NE(log.find(event), std::string::npos) << event << " not in the log:\n" << log;
  }
  EXPECT_EQ(log.find("token="), std::string::npos);
  EXPECT_EQ(log.find("code=A"), std::string::npos);
}

// Whether the update removed the running version's folder decides whether a popup can still be
// made before the restart.
INSTANTIATE_TEST_SUITE_P(Facts, RuntimeUpdate,
                         testing::Values(Facts{"removed", "ok", "hidden"},
                                         Facts{"kept", "ok", "hidden"},
                                         Facts{"kept", "fails", "visible"}),
                         test_name);
// The restart lets go of an environment whose browser has ended, and makes a new controller.
INSTANTIATE_TEST_SUITE_P(Facts, UpdateRestart,
                         testing::Values(Facts{"removed", "ok", "hidden"},
                                         Facts{"removed", "fails", "hidden"},
                                         Facts{"removed", "ok", "visible"},
                                         Facts{"removed", "fails", "visible"}),
                         test_name);

}  // namespace
