// The window's place: the rule that puts a saved place back only where it still fits, and its
// small file.
#include "shell/window_place.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using shell::DesktopRect;
using shell::Monitor;
using shell::WindowPlace;

// A laptop panel (primary, task bar at the bottom) and, to its right, a larger monitor.
const Monitor LAPTOP{.work_area = {0, 0, 1920, 1040}, .scale = 1, .primary = true};
// DesktopRect here reads as x, y, width, height, so this monitor starts where the laptop's
// 1920-wide area ends.
const Monitor RIGHT{.work_area = {1920, 0, 2560, 1400}, .scale = 1, .primary = false};
// The same right monitor at 150 %: Windows places in physical pixels.
const Monitor RIGHT_150{.work_area = {1920, 0, 2560, 1400}, .scale = 1.5, .primary = false};
// A smaller primary on the left of the virtual screen, after a resolution change.
const Monitor SMALL{.work_area = {0, 0, 1024, 728}, .scale = 1, .primary = true};

// Builds a saved place that has a position, at scale 1 and not maximized unless those arguments
// are given.
WindowPlace at(int x, int y, int width, int height, double scale = 1, bool maximized = false) {
  return {
      .rect = {x, y, width, height}, .has_position = true, .scale = scale, .maximized = maximized};
}

// One fitting case. rect and maximized are what fit_window_place must return, and outcome is its
// label: "saved", "nothing-saved", "off-screen" or "too-large".
struct FitCase {
  std::string name;
  std::optional<WindowPlace> saved;
  std::vector<Monitor> monitors;
  std::optional<DesktopRect> rect;  // none: the default place
  bool maximized;
  std::string outcome;
};

class FitWindowPlace : public testing::TestWithParam<FitCase> {};

TEST_P(FitWindowPlace, Gives) {
  const FitCase& c = GetParam();
  const shell::FittedPlace fitted = shell::fit_window_place(c.saved, c.monitors);
  EXPECT_EQ(fitted.rect, c.rect);
  EXPECT_EQ(fitted.maximized, c.maximized);
  EXPECT_EQ(fitted.outcome, c.outcome);
}

// Worked cases: SMALL is 1024×728, so an 800×600 window at (600, 400) moves to 1024 − 800 = 224
// plus 8, that is 232, and to 728 − 600 = 128 plus 8, that is 136. On the laptop, 1920 − 1000 =
// 920 plus 8 gives 928. Going from scale 1 to 1.5, 1000×700 becomes 1500×1050 and 2400 becomes
// 3600, wider than 2560, so that case is too large. The position is kept unscaled.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitWindowPlace,
    testing::Values(
        FitCase{"nothing_saved", std::nullopt, {LAPTOP}, std::nullopt, false, "nothing-saved"},
        FitCase{"where_it_was",
                at(100, 80, 1280, 800),
                {LAPTOP},
                DesktopRect{100, 80, 1280, 800},
                false,
                "saved"},
        FitCase{"on_the_second_monitor",
                at(2200, 100, 1600, 1000),
                {LAPTOP, RIGHT},
                DesktopRect{2200, 100, 1600, 1000},
                false,
                "saved"},
        FitCase{"maximized_keeps_its_normal_size",
                at(2200, 100, 1600, 1000, 1, true),
                {LAPTOP, RIGHT},
                DesktopRect{2200, 100, 1600, 1000},
                true,
                "saved"},
        // Snapped to an edge: the frame's invisible border stands a little beyond the work area.
        FitCase{"snapped_to_the_edge",
                at(-7, 0, 974, 1047),
                {LAPTOP},
                DesktopRect{-7, 0, 974, 1047},
                false,
                "saved"},
        FitCase{"second_monitor_unplugged",
                at(2200, 100, 1600, 1000),
                {LAPTOP},
                std::nullopt,
                false,
                "off-screen"},
        FitCase{"unplugged_while_maximized",
                at(2200, 100, 1600, 1000, 1, true),
                {LAPTOP},
                std::nullopt,
                true,
                "off-screen"},
        FitCase{"far_off_every_monitor",
                at(-30000, -30000, 800, 600),
                {LAPTOP, RIGHT},
                std::nullopt,
                false,
                "off-screen"},
        FitCase{"resolution_lowered_too_large",
                at(100, 80, 1600, 1000),
                {SMALL},
                std::nullopt,
                false,
                "too-large"},
        // Still fits, but hangs over the new right and bottom edges: moved inside.
        FitCase{"resolution_lowered_moved_inside",
                at(600, 400, 800, 600),
                {SMALL},
                DesktopRect{232, 136, 800, 600},
                false,
                "saved"},
        // Its centre is on the left monitor, its right part over the edge of the virtual screen.
        FitCase{"hanging_over_the_right_edge",
                at(1500, 200, 1000, 700),
                {LAPTOP},
                DesktopRect{928, 200, 1000, 700},
                false,
                "saved"},
        // Saved at 100 %, the right monitor now at 150 %: the same logical size, in more pixels.
        FitCase{"other_scale_same_logical_size",
                at(2000, 100, 1000, 700, 1.0),
                {LAPTOP, RIGHT_150},
                DesktopRect{2000, 100, 1500, 1050},
                false,
                "saved"},
        FitCase{"other_scale_no_longer_fits",
                at(2000, 100, 2400, 1200, 1.0),
                {LAPTOP, RIGHT_150},
                std::nullopt,
                false,
                "too-large"},
        FitCase{"back_from_150_percent",
                at(2000, 100, 1500, 1050, 1.5),
                {LAPTOP, RIGHT},
                DesktopRect{2000, 100, 1000, 700},
                false,
                "saved"},
        // Wayland: no position, only the size, against the primary monitor.
        FitCase{"size_only_fits",
                WindowPlace{.rect = {0, 0, 1400, 900}, .has_position = false, .maximized = true},
                {LAPTOP},
                DesktopRect{0, 0, 1400, 900},
                true,
                "saved"},
        FitCase{"size_only_too_large",
                WindowPlace{.rect = {0, 0, 1400, 900}, .has_position = false},
                {SMALL},
                std::nullopt,
                false,
                "too-large"},
        FitCase{"no_monitor_known", at(100, 80, 1280, 800), {}, std::nullopt, false, "off-screen"}),
    [](const auto& entry) { return entry.param.name; });

// ---- the file --------------------------------------------------------------------------------

TEST(WindowPlaceFile, ReadsBackWhatItWrote) {
  // The three places cover a negative x with a fractional scale and maximized set, the smallest
  // size, and a size-only place with scale 2.
  for (const WindowPlace& place :
       {at(-1920, 35, 1280, 800, 1.25, true), at(0, 0, 1, 1),
        WindowPlace{.rect = {0, 0, 1400, 900}, .has_position = false, .scale = 2}}) {
    // Each place must survive writing and reading back unchanged; on failure the written text is
    // printed.
    EXPECT_EQ(shell::parse_window_place(shell::window_place_text(place)), place)
        << shell::window_place_text(place);
  }
}

struct DamagedCase {
  std::string name;
  std::string text;
};

class DamagedWindowPlace : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedWindowPlace, GivesNothing) {
  EXPECT_EQ(shell::parse_window_place(GetParam().text), std::nullopt);
}

// A complete body without the "window-place 1" header line; the cases add the header or break the
// body.
const std::string GOOD_BODY =
    "x 10\ny 20\nwidth 800\nheight 600\nscale-permille 1000\nmaximized 0\n";

// Each text must give no place at all. Per the cases, x and y are needed together, though a file
// with neither (as in zero_width) reads as size-only. A key may not appear twice, a field may not
// exceed its range, a newer version is refused, and so is a file padded with 2000 extra newlines.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedWindowPlace,
    testing::Values(DamagedCase{"empty", ""}, DamagedCase{"binary", std::string("\0\x01\xff", 3)},
                    DamagedCase{"foreign", "[Window]\nwidth=800\n"},
                    DamagedCase{"newer_version", "window-place 2\n" + GOOD_BODY},
                    DamagedCase{"cut_short", "window-place 1\nx 10\ny 20\nwidth 800\n"},
                    DamagedCase{"x_without_y",
                                "window-place 1\nx 10\nwidth 800\nheight 600\n"
                                "scale-permille 1000\nmaximized 0\n"},
                    DamagedCase{"not_a_number", "window-place 1\n" + GOOD_BODY + "x1 ten\n"},
                    DamagedCase{"twice", "window-place 1\n" + GOOD_BODY + "width 900\n"},
                    DamagedCase{"zero_width",
                                "window-place 1\nwidth 0\nheight 600\nscale-permille 1000\n"
                                "maximized 0\n"},
                    DamagedCase{"huge",
                                "window-place 1\nx 99999999999\ny 0\nwidth 800\nheight 600\n"
                                "scale-permille 1000\nmaximized 0\n"},
                    DamagedCase{"odd_scale",
                                "window-place 1\nwidth 800\nheight 600\nscale-permille 0\n"
                                "maximized 0\n"},
                    DamagedCase{"maximized_two",
                                "window-place 1\nwidth 800\nheight 600\n"
                                "scale-permille 1000\nmaximized 2\n"},
                    DamagedCase{"too_long",
                                "window-place 1\n" + GOOD_BODY + std::string(2000, '\n')}),
    [](const auto& entry) { return entry.param.name; });

}  // namespace
