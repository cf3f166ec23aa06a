// The host's window as the runtime sees it: the parent its last controller was made in.
#pragma once

#include <windows.h>

namespace standin {

void remember_host_window(HWND window);
// Notes the icons that window carries, as the shell and the taskbar would ask for them.
void note_window_icons();

}  // namespace standin
