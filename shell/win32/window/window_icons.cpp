#include "shell/win32/window/window_icons.h"

#include <map>
#include <utility>

#include "shell/win32/handles.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/window/window_geometry.h"

namespace shell::win32 {
namespace {

using LoadIconWithScaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

// The edge of that icon metric at that DPI.
int icon_size(int metric, UINT dpi) {
  static const auto for_dpi = [] {
    const HMODULE user = GetModuleHandleW(L"user32.dll");
    return user != nullptr ? proc_address<GetSystemMetricsForDpiFn>(user, "GetSystemMetricsForDpi")
                           : nullptr;
  }();
  if (for_dpi != nullptr) {
    if (const int edge = for_dpi(metric, dpi); edge > 0) return edge;
  }
  // Older systems: the icon sizes at 100 %, scaled.
  return scale(metric == SM_CXSMICON ? 16 : 32, dpi);
}

// The group's image of that size: the nearest larger one scaled down where it has none.
// Kept for the life of the process: windows and their class share the handles.
HICON group_icon(int resource, int edge) {
  static std::map<std::pair<int, int>, UniqueIcon> loaded;
  const auto key = std::pair(resource, edge);
  if (const auto found = loaded.find(key); found != loaded.end()) return found->second.get();
  static const auto scale_down = [] {
    const HMODULE controls = LoadLibraryW(L"comctl32.dll");
    return controls != nullptr
               ? proc_address<LoadIconWithScaleDownFn>(controls, "LoadIconWithScaleDown")
               : nullptr;
  }();
  const HMODULE module = GetModuleHandleW(nullptr);
  HICON icon = nullptr;
  if (scale_down == nullptr ||
      FAILED(scale_down(module, MAKEINTRESOURCEW(resource), edge, edge, &icon))) {
    icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, edge, edge, LR_DEFAULTCOLOR));
  }
  return loaded.emplace(key, UniqueIcon(icon)).first->second.get();
}

}  // namespace

void show_window_icons(HWND window, const WindowIconSource& source) {
  HICON big = source.fallback;
  HICON small = source.fallback;
  if (source.resource != 0) {
    const UINT dpi = dpi_for_window(window);
    if (HICON icon = group_icon(source.resource, icon_size(SM_CXICON, dpi))) big = icon;
    if (HICON icon = group_icon(source.resource, icon_size(SM_CXSMICON, dpi))) small = icon;
  }
  // The title bar and task switching ask the window, other callers its class. The class's are set
  // again for every window, so that none keeps the icon of an earlier platform or DPI.
  SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(big));
  SetClassLongPtrW(window, GCLP_HICONSM, reinterpret_cast<LONG_PTR>(small));
  if (big == nullptr) return;
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

}  // namespace shell::win32
