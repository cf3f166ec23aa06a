// The program's start-up on the recording backend: what is registered and in which order, the
// main window's settings, start-up links, and the fatal paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/bridge_script.h"
#include "recording_platform.h"
#include "running_program.h"
#include "shell/window.h"

namespace kestrova {
namespace {

constexpr std::string_view PROGRAM = "/opt/kestrova/kestrova-poker";
constexpr std::string_view LINK_TEXT = "vod.iruvozirarovo.zazuv://auth-callback?code=start";
std::string link() {
  return std::string(LINK_TEXT);
}

// The recorder logs each platform call as one string, so this pins the order: event loop,
// single-instance, link and opener extensions, then run, and only after run the link scheme
// registration and the build of the window labelled main. Moving any step fails here. With no
// command-line argument nothing is queued.
TEST(Startup, RegistersAndStartsInOrder) {
  recording::RunningProgram program;
  program.start();
  EXPECT_EQ(program.recorder->log(),
            (std::vector<std::string>{
                "create_event_loop", "start_single_instance", "start_link", "start_opener", "run",
                "register_link_scheme vod.iruvozirarovo.zazuv", "build_window main"}));
  // The queue is the shell's shared state, found by type.
  EXPECT_TRUE(program.queued().empty());
}

// Reads the one window record the recorder captured at build_window. The minimum size is set and
// the maximum absent, so the window can grow without limit. Each value_or only runs after the
// matching ASSERT has confirmed the optional is present.
TEST(Startup, MainWindowSettings) {
  recording::RunningProgram program;
  program.start();
  const auto windows = program.recorder->windows();
  ASSERT_EQ(windows.size(), 1U);
  const recording::WindowRecord& main = windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.start_page, "index.html");
  // start_page is the asset name, while start_url is that page served under the kestrova scheme's
  // localhost host; renaming the asset or the scheme host breaks this pair.
  EXPECT_EQ(main.start_url, "kestrova://localhost/index.html");
  EXPECT_EQ(main.title, "Kestrova Poker");
  EXPECT_EQ(main.inner_size.width, 1280);
  EXPECT_EQ(main.inner_size.height, 800);
  ASSERT_TRUE(main.min_inner_size.has_value());
  EXPECT_EQ(main.min_inner_size.value_or(shell::LogicalSize{}).width, 360);
  EXPECT_EQ(main.min_inner_size.value_or(shell::LogicalSize{}).height, 560);
  EXPECT_FALSE(main.max_inner_size.has_value());
  EXPECT_TRUE(main.centered);
  ASSERT_TRUE(main.background.has_value());
  const shell::Rgba background = main.background.value_or(shell::Rgba{});
  EXPECT_EQ(background.red, 5);
  EXPECT_EQ(background.green, 5);
  EXPECT_EQ(background.blue, 7);
  EXPECT_EQ(background.alpha, 255);
  // Exactly one init script is injected, the bridge script, and it is limited to the main frame,
  // so child frames do not receive it.
  ASSERT_EQ(main.init_scripts.size(), 1U);
  EXPECT_EQ(main.init_scripts[0].source, bridge_script());
  EXPECT_TRUE(main.init_scripts[0].main_frame_only);
  // These three flags only prove that handlers were installed, not what they decide.
  EXPECT_TRUE(main.has_navigation_handler);
  EXPECT_TRUE(main.has_new_window_handler);
  EXPECT_TRUE(main.has_page_load_handler);
}

// A start-up link exists only for exactly one argument that is a URL of our scheme. It is
// handled once, queued (the start page shows), and never brings the window forward.
struct CommandLineCase {
  // The name also becomes the gtest parameter name through the lambda in the instantiation, so it
  // must be unique and made only of letters, digits and underscores.
  std::string name;
  std::vector<std::string> args;  // after the program path
  // This is the exact queue expected after start. The scheme_upper_case case shows the scheme is
  // lower-cased while the path keeps its case.
  std::vector<std::string> queued;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) {
  *out << c.name;
}

class StartupLinks : public testing::TestWithParam<CommandLineCase> {};

// The path is put first and the case's arguments after it. Empty window_ops and evaluations mean
// start-up neither raises the window nor runs page script, even when a link is queued; delivery is
// left to later page loads.
TEST_P(StartupLinks, HandledOnceWithoutFocus) {
  recording::RunningProgram program;
  std::vector<std::string> command_line{std::string(PROGRAM)};
  command_line.insert(command_line.end(), GetParam().args.begin(), GetParam().args.end());
  program.recorder->set_command_line(command_line);
  program.start();
  EXPECT_EQ(program.queued(), GetParam().queued);
  EXPECT_TRUE(program.recorder->window_ops().empty());
  EXPECT_TRUE(program.recorder->evaluations().empty());
}

// Only a single argument that is a link of the registered scheme with the auth-callback host is
// queued. Two links, a switch before the link, another scheme, a bare word, or the scheme with the
// host login all give an empty queue.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartupLinks,
    testing::Values(CommandLineCase{"none", {}, {}},
                    CommandLineCase{"one_link", {link()}, {link()}},
                    CommandLineCase{"scheme_upper_case",
                                    {"VOD.IRUVOZIRAROVO.ZAZUV://Auth-Callback?code=start"},
                                    {"vod.iruvozirarovo.zazuv://Auth-Callback?code=start"}},
                    CommandLineCase{"two_links", {link(), link()}, {}},
                    CommandLineCase{"switch_and_link", {"--minimized", link()}, {}},
                    CommandLineCase{"other_scheme", {"https://www.kestrovapoker.com/"}, {}},
                    CommandLineCase{"not_a_url", {"auth-callback"}, {}},
                    CommandLineCase{
                        "our_scheme_other_host", {"vod.iruvozirarovo.zazuv://login"}, {}}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// The start page and then the site page finish loading. The expected list holds one delivery
// script, so across both loads the link is delivered exactly once.
TEST(Startup, StartupLinkIsDeliveredWhenTheSiteHasLoaded) {
  recording::RunningProgram program;
  program.recorder->set_command_line({std::string(PROGRAM), link()});
  program.start();
  program.recorder->finish_load(recording::START_PAGE_URL);
  program.recorder->finish_load(recording::SITE_PAGE_URL);
  EXPECT_EQ(program.recorder->accepted_scripts(),
            std::vector<std::string>{recording::expected_delivery(link())});
}

// The recorder is made to fail scheme registration. Registration is still attempted once, the
// window is still built and the link is still queued. Raising an empty open-URL event then
// produces three window ops, which shows the listener was installed.
TEST(Startup, SchemeRegistrationFailureIsIgnored) {
  recording::RunningProgram program;
  program.recorder->fail_register_scheme("classes not writable");
  program.recorder->set_command_line({std::string(PROGRAM), link()});
  program.start();
  EXPECT_EQ(program.recorder->registered_schemes(),
            std::vector<std::string>{"vod.iruvozirarovo.zazuv"});
  EXPECT_EQ(program.recorder->windows().size(), 1U);
  EXPECT_EQ(program.queued(), std::vector<std::string>{link()});
  // The listener is registered all the same.
  program.recorder->raise_open_urls({});
  EXPECT_EQ(program.recorder->window_ops().size(), 3U);
}

// ---- fatal start-up: one line on standard error, then abnormal termination ----

using StartupDeathTest = testing::Test;

// EXPECT_DEATH runs the block in a child process. The anchored pattern requires standard error to
// be exactly this one line, naming the setup hook, the window label and the platform's message.
TEST(StartupDeathTest, WindowBuildFailureIsFatal) {
  EXPECT_DEATH(
      {
        recording::RunningProgram program;
        program.recorder->fail_build_window("WebView2 runtime not found");
        program.start();
      },
      "^error while running the setup hook: window 'main': WebView2 runtime not found\n$");
}

struct ShellFailure {
  std::string name;
  // The value event_loop makes the event loop fail; any other value is passed to fail_extension as
  // the name of the extension to fail.
  std::string fails;  // "event_loop" or an extension
};

void PrintTo(const ShellFailure& c, std::ostream* out) {
  *out << c.name;
}

class ShellBuildDeathTest : public testing::TestWithParam<ShellFailure> {};

// The [^\n]* lets each cause add its own text before the platform message, but the output must
// still be a single line.
TEST_P(ShellBuildDeathTest, CouldNotStart) {
  EXPECT_DEATH(
      {
        recording::RunningProgram program;
        if (GetParam().fails == "event_loop") {
          program.recorder->fail_event_loop("cannot open display");
        } else {
          program.recorder->fail_extension(GetParam().fails, "cannot open display");
        }
        program.start();
      },
      "^Kestrova Poker could not start: [^\n]*cannot open display\n$");
}

// The extension names match the three start_ entries in the order test, so every start-up step
// before run is shown to be fatal.
INSTANTIATE_TEST_SUITE_P(Causes, ShellBuildDeathTest,
                         testing::Values(ShellFailure{"event_loop", "event_loop"},
                                         ShellFailure{"single_instance", "single_instance"},
                                         ShellFailure{"link", "link"},
                                         ShellFailure{"opener", "opener"}),
                         [](const testing::TestParamInfo<ShellFailure>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kestrova
