// The controller's AcceleratorKeyPressed: a key pressed while the page has the keyboard. The
// web view's child window takes the keyboard, and the runtime asks the host about each shortcut
// first. A key the host leaves unhandled goes on to the runtime's own browser keys: F5 and Ctrl+R
// reload, Ctrl + plus / minus / 0 zoom, F12 and Ctrl+Shift+I open the developer tools unless the
// host turned them off. Alt+Space does nothing there: the window's system menu opens only when the
// host asks its window for it (the menus a window of the process opens are noted).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime.h"

namespace standin {

struct WebView;

// One controller's side of it, kept by the controller.
struct KeyTarget {
  void* controller = nullptr;  // the sender handed to the handlers, not owned
  WebView* view = nullptr;     // not owned
  HWND child = nullptr;
  std::vector<std::pair<std::int64_t, IUnknown*>> handlers;  // one reference of ours each
  std::int64_t next_token = 0;
  int generation = browser_generation();  // dead once its browser process has gone
};

// The controller is made, or closed (its handlers let go) or gone.
void key_target_made(KeyTarget* target);
void key_target_gone(KeyTarget* target);

HRESULT add_key_handler(KeyTarget& target, void* handler, wv2::EventRegistrationToken* token);
HRESULT remove_key_handler(KeyTarget& target, wv2::EventRegistrationToken token);

// The control channel's "key WHERE MODIFIERS NAME": WHERE is "main" or "popup", MODIFIERS "none"
// or a '+'-joined set of "ctrl", "shift", "alt"; NAME one of space, f4, f5, f12, i, r, plus,
// minus, 0, s, p. Ctrl+S is the runtime's "Save page as", Ctrl+P its print.
void press_key(const std::string& where, const std::string& modifiers, const std::string& name);

}  // namespace standin
