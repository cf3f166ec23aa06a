/*
 * Asks the desktop window manager for a dark title bar, trying the current attribute number first
 * and then the older one, and stopping at the first one the system accepts.
 */
#include "shell/win32/window/title_bar.h"

#include <initializer_list>

#include "shell/win32/proc_address.h"

namespace shell::win32 {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, and the number it had before Windows 10 20H1.
constexpr DWORD DARK_MODE = 20;
constexpr DWORD DARK_MODE_BEFORE_20H1 = 19;

SetWindowAttributeFn system_setter() {
  // dwmapi.dll is loaded from the system folder only once; a failed load or lookup leaves null for
  // every later call.
  static const SetWindowAttributeFn found = [] {
    const HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return dwm != nullptr ? proc_address<SetWindowAttributeFn>(dwm, "DwmSetWindowAttribute")
                          : nullptr;
  }();
  return found;
}

}  // namespace

bool ask_for_dark_title_bar(HWND window, SetWindowAttributeFn set) {
  // A setter passed in replaces the system one; with neither, nothing is asked.
  if (set == nullptr) set = system_setter();
  if (set == nullptr) return false;
  const BOOL dark = TRUE;
  for (const DWORD attribute : {DARK_MODE, DARK_MODE_BEFORE_20H1}) {
    if (SUCCEEDED(set(window, attribute, &dark, sizeof dark))) return true;
  }
  return false;
}

}  // namespace shell::win32
