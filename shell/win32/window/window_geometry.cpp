/*
 * DPI helpers for placing windows: opting the process into per-monitor awareness, reading a
 * window's or monitor's DPI with the screen's as a fallback, scaling logical sizes to pixels, and
 * sizing and centring windows. Functions absent on older systems are looked up once into
 * function-local statics, and each path falls back to an older call when the lookup or the call
 * fails. fit_to_own_monitor combines them to resize a window made at one DPI once it sits at
 * another.
 */
#include "shell/win32/window/window_geometry.h"

#include <algorithm>
#include <cmath>

#include "shell/win32/proc_address.h"

namespace shell::win32 {
namespace {

// Functions newer than the oldest system the program still starts on are looked up at run time.
template <class Fn>
Fn lookup(const wchar_t* module, const char* name) {
  // A module already loaded is used as it is; otherwise it is loaded only from the system folder.
  HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle == nullptr) return nullptr;
  return proc_address<Fn>(handle, name);
}

using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

UINT screen_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  // A missing screen DC or a non-positive reading gives BASE_DPI.
  return dpi > 0 ? static_cast<UINT>(dpi) : BASE_DPI;
}

}  // namespace

void enable_per_monitor_dpi() {
  static const auto set_context =
      lookup<SetProcessDpiAwarenessContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext");
  // When V2 is refused, plain per-monitor awareness is tried; without the function, nothing is
  // set.
  if (set_context != nullptr && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) == FALSE) {
    set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
}

UINT dpi_for_window(HWND window) {
  static const auto get_dpi = lookup<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi != nullptr && window != nullptr) {
    // GetDpiForWindow returns zero on failure, which falls through to the screen's DPI.
    if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
  }
  return screen_dpi();
}

UINT dpi_for_monitor(HMONITOR monitor) {
  static const auto get_dpi = lookup<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  if (get_dpi != nullptr && monitor != nullptr) {
    UINT x = 0;
    UINT y = 0;
    if (SUCCEEDED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x != 0) return x;
  }
  return screen_dpi();
}

UINT dpi_for_primary_monitor() {
  return dpi_for_monitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

int scale(double logical, UINT dpi) {
  // Rounded to the nearest pixel, halves away from zero: at twice BASE_DPI, 100.25 logical gives
  // 200.5 and then 201.
  return static_cast<int>(std::lround(logical * dpi / BASE_DPI));
}

SIZE window_size_for_client(LogicalSize client, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust =
      lookup<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT rect{0, 0, scale(client.width, dpi), scale(client.height, dpi)};
  // Without the DPI-aware call, or when it fails, the older call adjusts for the thread's DPI
  // rather than dpi.
  if (adjust == nullptr || !adjust(&rect, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

POINT centered_origin(SIZE window, const RECT& work_area) {
  const LONG x = work_area.left + (work_area.right - work_area.left - window.cx) / 2;
  const LONG y = work_area.top + (work_area.bottom - work_area.top - window.cy) / 2;
  // A window larger than the work area is clamped to its top-left: a 1000-wide window in an
  // 800-wide area at left 0 gives x = -100, then 0.
  return POINT{std::max(x, work_area.left), std::max(y, work_area.top)};
}

RECT primary_work_area() {
  RECT area{};
  // If the work area cannot be read, the whole primary screen is used.
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return area;
}

void fit_to_own_monitor(HWND window, LogicalSize client, DWORD style, DWORD ex_style,
                        UINT made_at_dpi, bool centered) {
  const UINT dpi = dpi_for_window(window);
  // Already at the DPI it was made for: the size stands.
  if (dpi == made_at_dpi) return;
  const SIZE size = window_size_for_client(client, style, ex_style, dpi);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE;
  POINT origin{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // Only a centred window is moved; otherwise SWP_NOMOVE keeps its origin and the zero origin is
  // ignored.
  if (centered && GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    origin = centered_origin(size, monitor.rcWork);
    flags &= ~static_cast<UINT>(SWP_NOMOVE);
  }
  SetWindowPos(window, nullptr, origin.x, origin.y, size.cx, size.cy, flags);
}

void move_to_suggested_rect(HWND window, LPARAM suggested) {
  const auto* rect = message_data<const RECT>(suggested);
  // A null rectangle is ignored; otherwise both the position and the size are taken from it.
  if (rect == nullptr) return;
  SetWindowPos(window, nullptr, rect->left, rect->top, rect->right - rect->left,
               rect->bottom - rect->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace shell::win32
