// The title bar over a dark window: dark too, where the system offers it (Windows 10 20H1 and
// later take attribute 20, early Windows 10 builds 19; older systems and other hosts refuse both,
// which is harmless: the bar stays as the system draws it).
#pragma once

#include <windows.h>

namespace shell::win32 {

using SetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// True when the system took the request; `set` stands in for DwmSetWindowAttribute.
bool ask_for_dark_title_bar(HWND window, SetWindowAttributeFn set = nullptr);

}  // namespace shell::win32
