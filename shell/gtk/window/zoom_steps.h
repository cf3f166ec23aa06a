// The page zoom levels the zoom keys and Ctrl + wheel step through: the same ladder the Windows
// web view offers, from a quarter to five times the page's size.
#pragma once

#include <array>

namespace shell::gtk {

inline constexpr std::array<double, 17> ZOOM_LEVELS{
    0.25, 1.0 / 3.0, 0.5,  2.0 / 3.0, 0.75, 0.8, 0.9, 1.0, 1.1,
    1.25, 1.5,       1.75, 2.0,       2.5,  3.0, 4.0, 5.0,
};

inline constexpr double DEFAULT_ZOOM_LEVEL = 1.0;

// The next level up (steps > 0) or down (steps < 0), `steps` rungs away and stopping at the
// ends. A level between two rungs moves to the nearest rung in that direction.
double step_zoom_level(double current, int steps);

}  // namespace shell::gtk
