// Bringing the main window forward on a second launch and when links arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/activation.h"
#include "app/startup.h"
#include "recording_platform.h"
#include "running_program.h"

namespace kestrova {
namespace {

using recording::WindowOp;

constexpr std::string_view PROGRAM = "/opt/kestrova/kestrova-poker";
constexpr std::string_view LINK = "vod.iruvozirarovo.zazuv://auth-callback?code=second";

// Keeps only each operation's name, so expectations compare the order of steps. Which window a
// step targets is checked separately where it matters.
std::vector<std::string> op_names(const std::vector<WindowOp>& ops) {
  std::vector<std::string> names;
  names.reserve(ops.size());
  for (const WindowOp& op : ops) names.push_back(op.op);
  return names;
}

// focus_main_window, `times` times over.
std::vector<std::string> focus_ops(int times) {
  // For times = 2 this gives unminimize, show, set_focus, unminimize, show, set_focus: two focus
  // calls back to back.
  std::vector<std::string> ops;
  for (int i = 0; i < times; ++i) ops.insert(ops.end(), {"unminimize", "show", "set_focus"});
  return ops;
}

class SecondLaunch : public testing::Test {
 protected:
  // A site page finishes loading before the records are cleared. Each test then sees only what the
  // second launch causes, and a link can be delivered at once instead of queued.
  void SetUp() override {
    program.start();
    program.recorder->finish_load(recording::SITE_PAGE_URL);
    program.recorder->clear_records();
  }
  void launch(std::vector<std::string> args) {
    // The second instance's argument vector starts with its own program path, as a real command
    // line does. Tests pass only what follows it.
    args.insert(args.begin(), std::string(PROGRAM));
    program.recorder->raise_second_launch({.args = std::move(args), .working_directory = "/home"});
  }
  recording::RunningProgram program;
};

TEST_F(SecondLaunch, WithoutArgumentsFocusesOnce) {
  launch({});
  EXPECT_EQ(op_names(program.recorder->window_ops()), focus_ops(1));
  // The focus steps target the first window the recorder created, the main window.
  EXPECT_EQ(program.recorder->window_ops()[0].window, program.recorder->windows()[0].id);
  EXPECT_TRUE(program.recorder->evaluations().empty());
}

// The link is delivered by the listener (which focuses), then the callback focuses once more.
TEST_F(SecondLaunch, WithALinkFocusesTwiceAndDelivers) {
  launch({std::string(LINK)});
  EXPECT_EQ(op_names(program.recorder->window_ops()), focus_ops(2));
  EXPECT_EQ(program.recorder->accepted_scripts(),
            std::vector<std::string>{recording::expected_delivery(LINK)});
}

TEST_F(SecondLaunch, WithTwoArgumentsHandlesNoLink) {
  // Two arguments after the path are not read as a link. The window is still focused once, but
  // nothing is evaluated and nothing is queued.
  launch({std::string(LINK), "--extra"});
  EXPECT_EQ(op_names(program.recorder->window_ops()), focus_ops(1));
  EXPECT_TRUE(program.recorder->evaluations().empty());
  EXPECT_TRUE(program.queued().empty());
}

TEST_F(SecondLaunch, FailedOperationsDoNotStopTheOthers) {
  // Even with the first two steps refused, all three are attempted and recorded in their usual
  // order.
  program.recorder->refuse_window_op("unminimize");
  program.recorder->refuse_window_op("show");
  launch({});
  EXPECT_EQ(op_names(program.recorder->window_ops()), focus_ops(1));
}

TEST(SecondLaunchEarly, BeforeTheMainWindowExistsNothingHappens) {
  auto recorder = std::make_shared<recording::Recorder>();
  // assemble() runs without start_loop, so the setup hook has not built a main window when the
  // second launch arrives.
  recording::use_for_next_builder(recorder);
  shell::App app = assemble();
  recorder->raise_second_launch({.args = {std::string(PROGRAM)}, .working_directory = "/"});
  EXPECT_TRUE(recorder->window_ops().empty());
}

TEST(FocusMainWindow, FromAnotherThreadInOrder) {
  recording::RunningProgram program;
  program.start();
  const shell::WebviewWindow main = program.main_window();
  // focus_main_window is called away from the loop thread and still records its three steps in
  // order.
  program.recorder->run_off_loop([&] { focus_main_window(main); });
  EXPECT_EQ(op_names(program.recorder->window_ops()), focus_ops(1));
}

}  // namespace
}  // namespace kestrova
