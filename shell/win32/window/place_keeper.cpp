/*
 * Converts between the saved window place and the Win32 placement. monitors() lists each monitor's
 * work area, DPI scale and primary flag for fit_window_place, and opening_place turns its answer
 * into a screen RECT. show_at_place hands that RECT to SetWindowPlacement, and current_place reads
 * the placement back for keeping. Placement rectangles are in workspace coordinates, so they are
 * shifted by workspace_offset going in and shifted back coming out; the two shifts must stay
 * inverse to each other.
 */
#include "shell/win32/window/place_keeper.h"

#include <algorithm>
#include <vector>

#include "shell/event_log.h"
#include "shell/win32/window/window_geometry.h"

namespace shell::win32 {
namespace {

// This is the EnumDisplayMonitors callback, and data is the vector that monitors() passes in. A
// monitor whose info cannot be read is skipped, and returning TRUE keeps the enumeration going.
BOOL CALLBACK add_monitor(HMONITOR handle, HDC /*dc*/, LPRECT /*bounds*/, LPARAM data) {
  auto& monitors =
      *reinterpret_cast<std::vector<Monitor>*>(data);  // NOLINT(performance-no-int-to-ptr)
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(handle, &info) == 0) return TRUE;
  const RECT& work = info.rcWork;
  // The scale is the monitor's DPI over BASE_DPI: a DPI twice BASE_DPI gives 2.0.
  monitors.push_back(
      {.work_area = {work.left, work.top, work.right - work.left, work.bottom - work.top},
       .scale = static_cast<double>(dpi_for_monitor(handle)) / BASE_DPI,
       .primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

std::vector<Monitor> monitors() {
  std::vector<Monitor> found;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&found));
  return found;
}

// A top-level window's placement is in workspace coordinates: the screen's, moved by whatever the
// task bar takes from the top or left of the primary monitor.
POINT workspace_offset() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (GetMonitorInfoW(primary, &info) == 0) return POINT{0, 0};
  // Example: a task bar 40 pixels tall at the top gives an offset of (0, 40); at the bottom it
  // gives (0, 0).
  return POINT{info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

}  // namespace

OpeningPlace opening_place(const std::optional<WindowPlace>& saved) {
  const FittedPlace fitted = fit_window_place(saved, monitors());
  log_event("window.placed", {{"outcome", fitted.outcome},
                              {"maximized", fitted.maximized},
                              {"positioned", fitted.rect.has_value()}});
  OpeningPlace place;
  place.maximized = fitted.maximized;
  if (fitted.rect) {
    const DesktopRect& r = *fitted.rect;
    // x 100 with width 800 becomes left 100, right 900.
    place.rect = RECT{r.x, r.y, r.x + r.width, r.y + r.height};
  }
  return place;
}

SIZE fitted_default_size(SIZE size) {
  const RECT work = primary_work_area();
  // Each side is clamped on its own, and a size that already fits is kept.
  return SIZE{std::min<LONG>(size.cx, work.right - work.left),
              std::min<LONG>(size.cy, work.bottom - work.top)};
}

void show_at_place(HWND window, const OpeningPlace& place) {
  // With nothing saved or nothing fitting, the window takes the system's default place.
  if (!place.rect && !place.maximized) {
    ShowWindow(window, SW_SHOWNORMAL);
    return;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  // The placement is read first, so that the fields not set here keep the window's own values.
  GetWindowPlacement(window, &placement);
  if (place.rect) {
    const POINT offset = workspace_offset();
    placement.rcNormalPosition = *place.rect;
    // Screen to workspace: the offset is subtracted.
    OffsetRect(&placement.rcNormalPosition, -offset.x, -offset.y);
  }
  placement.flags = 0;
  placement.showCmd = place.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  SetWindowPlacement(window, &placement);
}

std::optional<WindowPlace> current_place(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (GetWindowPlacement(window, &placement) == 0) return std::nullopt;
  RECT normal = placement.rcNormalPosition;
  const POINT offset = workspace_offset();
  // Workspace back to screen, the inverse of the shift in show_at_place.
  OffsetRect(&normal, offset.x, offset.y);
  // Closed while minimized: what it comes back as when restored.
  const bool maximized =
      placement.showCmd == SW_SHOWMAXIMIZED ||
      (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
  // The monitor nearest the normal rectangle supplies the scale that is kept with it.
  const HMONITOR monitor = MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST);
  return WindowPlace{
      .rect = {normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top},
      .has_position = true,
      .scale = static_cast<double>(dpi_for_monitor(monitor)) / BASE_DPI,
      .maximized = maximized};
}

}  // namespace shell::win32
