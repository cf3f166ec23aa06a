#include "shell/gtk/window/zoom_steps.h"

#include <algorithm>

namespace shell::gtk {

namespace {

// Levels that differ by less than this are the same rung (the engine stores them as doubles).
constexpr double SAME_LEVEL = 0.001;

double one_step(double current, bool up) {
  if (up) {
    const auto next = std::ranges::find_if(
        ZOOM_LEVELS, [current](double level) { return level > current + SAME_LEVEL; });
    return next != ZOOM_LEVELS.end() ? *next : std::max(current, ZOOM_LEVELS.back());
  }
  const auto next =
      std::ranges::find_if(ZOOM_LEVELS.rbegin(), ZOOM_LEVELS.rend(),
                           [current](double level) { return level < current - SAME_LEVEL; });
  return next != ZOOM_LEVELS.rend() ? *next : std::min(current, ZOOM_LEVELS.front());
}

}  // namespace

double step_zoom_level(double current, int steps) {
  for (; steps > 0; --steps) current = one_step(current, true);
  for (; steps < 0; ++steps) current = one_step(current, false);
  return current;
}

}  // namespace shell::gtk
