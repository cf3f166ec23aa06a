// The host's windows as the runtime sees them: the parents its controllers were made in, the
// first the main window's, later ones its popups'.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

void remember_host_window(HWND window);
// Notes the icons that window carries, as the shell and the taskbar would ask for them: "main",
// "popup" (the newest), or "" for the window of the newest controller.
void note_window_icons(const std::string& which);
// The system moves that window to a monitor of another DPI: WM_DPICHANGED with the suggested
// rectangle, then the window's rectangle is noted ("window-rect WHICH LEFT TOP RIGHT BOTTOM").
void change_dpi(const std::string& which, UINT dpi, RECT suggested);

}  // namespace standin
