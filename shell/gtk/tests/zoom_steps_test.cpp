#include "shell/gtk/window/zoom_steps.h"

#include <gtest/gtest.h>

namespace shell::gtk {
namespace {

struct ZoomCase {
  const char* name;
  double from;
  int steps;
  double expected;
};

class ZoomStep : public testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomStep, LandsOnTheExpectedRung) {
  const ZoomCase& c = GetParam();
  EXPECT_DOUBLE_EQ(step_zoom_level(c.from, c.steps), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ladder, ZoomStep,
    testing::Values(
        ZoomCase{"UpFromDefault", 1.0, 1, 1.1}, ZoomCase{"DownFromDefault", 1.0, -1, 0.9},
        ZoomCase{"ThreeUp", 1.0, 3, 1.5}, ZoomCase{"DownPastTheThirds", 0.5, -1, 1.0 / 3.0},
        ZoomCase{"StopsAtTheTop", 4.0, 5, 5.0}, ZoomCase{"StopsAtTheBottom", 0.5, -9, 0.25},
        ZoomCase{"NoSteps", 1.25, 0, 1.25},
        // The engine hands back what it was given, give or take rounding.
        ZoomCase{"RoundedRungUp", 1.1000001, 1, 1.25},
        ZoomCase{"RoundedRungDown", 0.8999999, -1, 0.8},
        // A level set some other way rejoins the ladder at the next rung.
        ZoomCase{"BetweenRungsUp", 1.05, 1, 1.1}, ZoomCase{"BetweenRungsDown", 1.05, -1, 1.0},
        ZoomCase{"AboveTheTopComesDown", 7.0, -1, 5.0}, ZoomCase{"AboveTheTopStays", 7.0, 1, 7.0},
        ZoomCase{"BelowTheBottomGoesUp", 0.1, 1, 0.25},
        ZoomCase{"BelowTheBottomStays", 0.1, -1, 0.1}),
    [](const testing::TestParamInfo<ZoomCase>& param) { return param.param.name; });

TEST(ZoomLadder, EveryRungIsReachedFromTheDefault) {
  for (std::size_t i = 0; i < ZOOM_LEVELS.size(); ++i) {
    const int steps = static_cast<int>(i) - 7;  // the default is the eighth rung
    EXPECT_DOUBLE_EQ(step_zoom_level(DEFAULT_ZOOM_LEVEL, steps), ZOOM_LEVELS[i]) << steps;
  }
}

}  // namespace
}  // namespace shell::gtk
