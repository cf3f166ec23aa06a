#include "host_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "icon_bits.h"
#include "runtime.h"

namespace standin {
namespace {

std::vector<HWND> hosts;  // in the order their first controller was asked for
HWND newest = nullptr;    // the parent of the newest controller

// "window-icon WHICH WIDTHxHEIGHT:HEX", or "none" for a missing or unreadable icon.
void note_icon(const char* which, HICON icon) {
  const auto bits = kestrova_test::icon_bits(icon);
  note({"window-icon", which, bits ? kestrova_test::describe(*bits) : std::string("none")});
}

HWND host(const std::string& which) {
  std::erase_if(hosts, [](HWND window) { return !IsWindow(window); });
  if (hosts.empty()) return nullptr;
  if (which == "main") return hosts.front();
  if (which == "popup") return hosts.size() > 1 ? hosts.back() : nullptr;
  return IsWindow(newest) ? newest : nullptr;
}

}  // namespace

void remember_host_window(HWND window) {
  if (std::ranges::find(hosts, window) == hosts.end()) hosts.push_back(window);
  newest = window;
}

void note_window_icons(const std::string& which) {
  const HWND window = host(which);
  if (window == nullptr) {
    note({"fault", "no-host-window"});
    return;
  }
  // In this process, where the icon handles are valid whatever the system.
  note_icon("big", reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)));
  note_icon("small", reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)));
  note_icon("class", reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON)));
  note_icon("class-small", reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM)));
}

void change_dpi(const std::string& which, UINT dpi, RECT suggested) {
  const HWND window = host(which);
  if (window == nullptr) {
    note({"fault", "no-host-window"});
    return;
  }
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(window, &now);
  note({"window-rect", which, number(now.left), number(now.top), number(now.right),
        number(now.bottom)});
}

}  // namespace standin
