// A window's big and small icons (title bar, taskbar, task switching) at the window's DPI: each
// size drawn from the program's icon group at that size, so that none is a 32-pixel image blown up
// at 150 % and above. Shown when the window is made and again when it moves to a monitor of
// another DPI; the main window and its popups alike.
#pragma once

#include <windows.h>

namespace shell::win32 {

struct WindowIconSource {
  HICON fallback = nullptr;  // the default window icon, for a group that cannot be loaded
  int resource = 0;          // the executable's icon group, 0 for none
};

void show_window_icons(HWND window, const WindowIconSource& source);

}  // namespace shell::win32
