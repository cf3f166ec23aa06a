#include "host_window.h"

#include <string>

#include "icon_bits.h"
#include "runtime.h"

namespace standin {
namespace {

HWND host = nullptr;

// "window-icon WHICH WIDTHxHEIGHT:HEX", or "none" for a missing or unreadable icon.
void note_icon(const char* which, HICON icon) {
  const auto bits = kestrova_test::icon_bits(icon);
  note({"window-icon", which, bits ? kestrova_test::describe(*bits) : std::string("none")});
}

}  // namespace

void remember_host_window(HWND window) {
  host = window;
}

void note_window_icons() {
  if (!IsWindow(host)) {
    note({"fault", "no-host-window"});
    return;
  }
  // In this process, where the icon handles are valid whatever the system.
  note_icon("big", reinterpret_cast<HICON>(SendMessageW(host, WM_GETICON, ICON_BIG, 0)));
  note_icon("small", reinterpret_cast<HICON>(SendMessageW(host, WM_GETICON, ICON_SMALL, 0)));
  note_icon("class", reinterpret_cast<HICON>(GetClassLongPtrW(host, GCLP_HICON)));
  note_icon("class-small", reinterpret_cast<HICON>(GetClassLongPtrW(host, GCLP_HICONSM)));
}

}  // namespace standin
