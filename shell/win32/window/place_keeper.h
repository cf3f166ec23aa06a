// The main window comes back where the player left it (window_place.h): opened on the saved place
// when it still fits a monitor, at that monitor's DPI, and kept as it closes. The placement is
// set with SetWindowPlacement, so that a window restored maximized keeps its normal size for the
// moment the player restores it.
#pragma once

#include <windows.h>

#include <optional>

#include "shell/window_place.h"

namespace shell::win32 {

struct OpeningPlace {
  std::optional<RECT> rect;  // screen coordinates, physical pixels; none: the default place
  bool maximized = false;
};

// Where the window opens, as fit_window_place says for this machine's monitors now.
OpeningPlace opening_place(const std::optional<WindowPlace>& saved);

// The default outer size, never larger than the primary monitor's work area.
SIZE fitted_default_size(SIZE size);

// Before the window first shows: the opening place (the window was created on its rectangle, so
// it is born at that monitor's DPI), and shows the window.
void show_at_place(HWND window, const OpeningPlace& place);

// The window's normal rectangle and maximized state now, for keeping.
std::optional<WindowPlace> current_place(HWND window);

}  // namespace shell::win32
