/*
 * Decides where a window reopens, and reads and writes the small text file that keeps its last
 * place. fit_window_place finds the monitor the saved rectangle lands on, or the primary one when
 * no position was kept. It rescales the size by the ratio of that monitor's scale to the saved
 * scale, refuses a size that no longer fits the work area plus the edge tolerance, and then clamps
 * the position inside that area. window_place_text writes a header line followed by key-value
 * lines. parse_window_place reads them back and refuses a wrong header, a repeated key or a value
 * out of range, so any place it returns has sizes and a scale inside the bounds below.
 */
#include "shell/window_place.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

namespace shell {
namespace {

// The first line of every file; a text whose first line differs from this (after any trailing
// carriage return is cut) parses to nothing.
constexpr std::string_view HEADER = "window-place 1";
// Desktops are far smaller than this; anything beyond is damage, not a place.
constexpr long long MAX_COORDINATE = 1'000'000;
// The scale is stored as thousandths, so this bound and the next accept scales from 0.25 to 8.0.
constexpr long long MIN_SCALE_PERMILLE = 250;
constexpr long long MAX_SCALE_PERMILLE = 8000;
// A window's frame may stand a few logical pixels beyond the work area (Windows draws its resize
// borders there, invisibly): so much over an edge still fits.
constexpr double EDGE_TOLERANCE = 8;

// Negative sizes count as zero, and the product is taken in 64 bits, so 1'000'000 by 1'000'000
// cannot overflow int.
std::int64_t area(const DesktopRect& r) {
  return static_cast<std::int64_t>(std::max(r.width, 0)) * std::max(r.height, 0);
}

// The intersection area, or 0 when the rectangles only touch or lie apart; the edges are summed in
// 64 bits so that x + width cannot overflow. Example: {0,0,10,10} and {5,5,10,10} share 5 by 5,
// which is 25.
std::int64_t overlap(const DesktopRect& a, const DesktopRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// A half-open test: the right and bottom edges lie outside, so a point on a border shared by two
// side-by-side monitors belongs to only one of them.
bool contains(const DesktopRect& r, std::int64_t x, std::int64_t y) {
  return x >= r.x && y >= r.y && x < std::int64_t{r.x} + r.width &&
         y < std::int64_t{r.y} + r.height;
}

// Gives the monitor flagged primary, else the first one; the span must not be empty, and
// fit_window_place checks this before calling.
const Monitor& primary_of(std::span<const Monitor> monitors) {
  const auto primary = std::ranges::find_if(monitors, &Monitor::primary);
  return primary != monitors.end() ? *primary : monitors.front();
}

// The monitor a saved rectangle lands on, or none.
const Monitor* landing_monitor(const DesktopRect& rect, std::span<const Monitor> monitors) {
  // The centre comes from integer halving: a rectangle at x 0 that is 101 wide has its centre at
  // 50.
  const std::int64_t centre_x = std::int64_t{rect.x} + rect.width / 2;
  const std::int64_t centre_y = std::int64_t{rect.y} + rect.height / 2;
  for (const Monitor& monitor : monitors) {
    if (contains(monitor.work_area, centre_x, centre_y)) return &monitor;
  }
  // No work area holds the centre, so the largest overlap wins. The strict > keeps the earlier
  // monitor on a tie, and a rectangle that overlaps none gives null.
  const Monitor* most = nullptr;
  std::int64_t most_overlap = 0;
  for (const Monitor& monitor : monitors) {
    if (const std::int64_t shared = overlap(rect, monitor.work_area); shared > most_overlap) {
      most = &monitor;
      most_overlap = shared;
    }
  }
  return most;
}

// Moves a span [start, start + length) inside [low, high], with the tolerance over either edge.
int moved_inside(int start, int length, int low, int high, int tolerance) {
  // Example: start 1900, length 400, low 0, high 1920, tolerance 8 gives lowest -8 and highest
  // 1528, so the start becomes 1528.
  const int lowest = low - tolerance;
  const int highest = high + tolerance - length;
  // A span longer than the range makes highest fall below lowest; the max keeps std::clamp's
  // bounds ordered and pins the start at lowest.
  return std::clamp(start, lowest, std::max(lowest, highest));
}

// The whole text must be one decimal integer. from_chars takes a leading minus but no plus sign or
// spaces, and a trailing character or a value out of range gives nothing.
std::optional<long long> number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

FittedPlace fit_window_place(const std::optional<WindowPlace>& saved,
                             std::span<const Monitor> monitors) {
  // Only this outcome drops the maximized flag; every later default keeps the saved one.
  if (!saved) return {.rect = std::nullopt, .maximized = false, .outcome = "nothing-saved"};
  const FittedPlace fallback_off{
      .rect = std::nullopt, .maximized = saved->maximized, .outcome = "off-screen"};
  if (monitors.empty()) return fallback_off;
  // A size-only place is measured against the primary monitor and is never moved.
  const Monitor* monitor =
      saved->has_position ? landing_monitor(saved->rect, monitors) : &primary_of(monitors);
  // A work area with no area counts as no monitor, and the result is the default place.
  if (monitor == nullptr || area(monitor->work_area) == 0) return fallback_off;

  // The same logical size at the scale of the monitor it lands on.
  const double ratio = monitor->scale / (saved->scale > 0 ? saved->scale : 1.0);
  // Example: a window saved 800 wide at scale 1.0 that lands on a 1.5 monitor gets a ratio of 1.5
  // and a width of 1200. A saved scale at or below zero is taken as 1.
  const auto width = static_cast<int>(std::lround(saved->rect.width * ratio));
  const auto height = static_cast<int>(std::lround(saved->rect.height * ratio));
  // The tolerance in desktop units: 8 logical pixels at scale 1.25 give ceil(10), which is 10. The
  // size may exceed the work area by this much on each side.
  const auto tolerance = static_cast<int>(std::ceil(EDGE_TOLERANCE * monitor->scale));
  const DesktopRect& work = monitor->work_area;
  if (width <= 0 || height <= 0 || width > work.width + 2 * tolerance ||
      height > work.height + 2 * tolerance) {
    return {.rect = std::nullopt, .maximized = saved->maximized, .outcome = "too-large"};
  }
  DesktopRect rect{.x = saved->rect.x, .y = saved->rect.y, .width = width, .height = height};
  if (saved->has_position) {
    rect.x = moved_inside(rect.x, width, work.x, work.x + work.width, tolerance);
    rect.y = moved_inside(rect.y, height, work.y, work.y + work.height, tolerance);
  }
  return {.rect = rect, .maximized = saved->maximized, .outcome = "saved"};
}

// x and y are written only when there is a position, so parsing the text gives has_position false
// again. The scale is rounded to thousandths: 1.25 is written as 1250.
std::string window_place_text(const WindowPlace& place) {
  std::string text(HEADER);
  text += '\n';
  const auto line = [&](std::string_view key, long long value) {
    text.append(key).append(" ").append(std::to_string(value)).append("\n");
  };
  if (place.has_position) {
    line("x", place.rect.x);
    line("y", place.rect.y);
  }
  line("width", place.rect.width);
  line("height", place.rect.height);
  line("scale-permille", std::llround(place.scale * 1000));
  line("maximized", place.maximized ? 1 : 0);
  return text;
}

std::optional<WindowPlace> parse_window_place(std::string_view text) {
  // An oversized text is refused before any of it is split.
  if (text.size() > MAX_WINDOW_PLACE_BYTES) return std::nullopt;
  // std::less<> lets find take a string_view directly. The keys view into text, which outlives
  // this local map.
  std::map<std::string_view, long long, std::less<>> values;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline ends the loop by emptying text.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Lines ended with CRLF read the same as lines ended with LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      if (line != HEADER) return std::nullopt;
      first = false;
      continue;
    }
    // Blank lines are skipped; any other line needs a space between its key and its value.
    if (line.empty()) continue;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto value = number(line.substr(space + 1));
    // A repeated key makes emplace fail and refuses the whole text. Keys other than the six read
    // below are stored but ignored.
    if (!value || !values.emplace(line.substr(0, space), *value).second) return std::nullopt;
  }
  // An empty text never showed the header.
  if (first) return std::nullopt;
  const auto get = [&](std::string_view key) -> std::optional<long long> {
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : std::optional(found->second);
  };
  const auto width = get("width");
  const auto height = get("height");
  const auto scale = get("scale-permille");
  const auto maximized = get("maximized");
  const auto x = get("x");
  const auto y = get("y");
  const auto in = [](std::optional<long long> v, long long low, long long high) {
    return v && *v >= low && *v <= high;
  };
  // x and y must come together. Every bound lies within int range, so the casts below cannot
  // overflow.
  if (!in(width, 1, MAX_COORDINATE) || !in(height, 1, MAX_COORDINATE) ||
      !in(scale, MIN_SCALE_PERMILLE, MAX_SCALE_PERMILLE) || !in(maximized, 0, 1) ||
      x.has_value() != y.has_value() ||
      (x && (!in(x, -MAX_COORDINATE, MAX_COORDINATE) || !in(y, -MAX_COORDINATE, MAX_COORDINATE)))) {
    return std::nullopt;
  }
  WindowPlace place;
  place.rect = {.x = static_cast<int>(x.value_or(0)),
                .y = static_cast<int>(y.value_or(0)),
                .width = static_cast<int>(*width),
                .height = static_cast<int>(*height)};
  place.has_position = x.has_value();
  // 1250 thousandths give a scale of 1.25.
  place.scale = static_cast<double>(*scale) / 1000;
  place.maximized = *maximized == 1;
  return place;
}

}  // namespace shell
