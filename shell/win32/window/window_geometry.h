// Sizes and places windows in physical pixels: logical sizes scaled by the monitor's DPI, client
// sizes turned into window sizes, centring on the primary monitor's work area.
#pragma once

#include <windows.h>

#include <optional>

#include "shell/window.h"

namespace shell::win32 {

inline constexpr UINT BASE_DPI = 96;

// Per-monitor DPI awareness (v2 where the system has it); without it every size is virtualised.
void enable_per_monitor_dpi();

UINT dpi_for_window(HWND window);
UINT dpi_for_primary_monitor();
UINT dpi_for_monitor(HMONITOR monitor);

int scale(double logical, UINT dpi);

// The outer size of a window whose client area is the logical size at that DPI.
SIZE window_size_for_client(LogicalSize client, DWORD style, DWORD ex_style, UINT dpi);

// The top-left corner that centres a window of that size in the work area; a window larger than
// the work area keeps its top-left corner inside it, so the title bar stays reachable.
POINT centered_origin(SIZE window, const RECT& work_area);

RECT primary_work_area();

// A window made (hidden) at one DPI may land on a monitor of another: the system chooses where a
// window of CW_USEDEFAULT goes, not necessarily on the primary monitor. Sizes it again at its own
// monitor's DPI, and centres it in that monitor's work area when asked to; nothing changes when
// the DPI is the one it was made at.
void fit_to_own_monitor(HWND window, LogicalSize client, DWORD style, DWORD ex_style,
                        UINT made_at_dpi, bool centered);

// WM_DPICHANGED: the window takes the rectangle the system suggests for the new DPI (its LPARAM),
// which keeps its size in logical pixels and its place under the pointer.
void move_to_suggested_rect(HWND window, LPARAM suggested);

}  // namespace shell::win32
