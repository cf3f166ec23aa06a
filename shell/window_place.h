// Where a window was when it closed, kept for the next start, and the rule that puts it back only
// where it still fits. Pure: the backends read their monitors and their window, this decides.
//
// Desktop units are what the platform places windows in: physical pixels of the virtual screen on
// Windows, GDK's application pixels on Linux. `scale` is desktop units per logical pixel on the
// monitor concerned (Windows: its DPI / 96; GTK: 1, its units being logical already).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct DesktopRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

struct WindowPlace {
  // The window's normal (not maximized) rectangle, as its platform reads and sets it (Windows: the
  // outer frame; GTK: the frame's position and the content's size).
  DesktopRect rect;
  // False where a program cannot place its windows (Wayland): only the size counts.
  bool has_position = true;
  double scale = 1;
  bool maximized = false;
  friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

struct Monitor {
  DesktopRect work_area;  // without the task bars and panels
  double scale = 1;
  bool primary = false;
};

struct FittedPlace {
  // The rectangle to give the window; none: the platform's default place (the default size
  // centred on the primary monitor).
  std::optional<DesktopRect> rect;
  bool maximized = false;
  // For the log: "saved", or why the default is used ("nothing-saved", "off-screen",
  // "too-large").
  std::string_view outcome;
};

// A saved place comes back on the monitor it lands on (that under its centre, else the one it
// overlaps most), its size kept in logical pixels at that monitor's scale, moved inside the
// monitor's work area if it hangs over an edge. One that lands on no monitor (unplugged) or no
// longer fits its monitor (resolution lowered, another scale) gives the default place. The
// maximized state comes back either way. Without monitors, the default.
FittedPlace fit_window_place(const std::optional<WindowPlace>& saved,
                             std::span<const Monitor> monitors);

// The place as its small file holds it, and back. A text that is not such a file (foreign,
// damaged, out of range) gives nothing.
std::string window_place_text(const WindowPlace& place);
std::optional<WindowPlace> parse_window_place(std::string_view text);

// The largest sensible file: anything longer is no place of ours.
inline constexpr std::size_t MAX_WINDOW_PLACE_BYTES = 1024;

}  // namespace shell
