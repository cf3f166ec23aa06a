// The keys a window keeps while its page has the keyboard. The web view's child window takes every
// key, so the runtime asks the host about each shortcut first (the controller's
// AcceleratorKeyPressed): Alt+Space opens the window's system menu and Alt+F4 closes the window,
// as in any window of the system; Ctrl+S, the runtime's "Save page as", which writes a file past
// the download rule, does nothing; every other key goes on to the page and to the runtime's own
// browser keys (F5, zoom, print). The main window and its popups keep the same keys.
#pragma once

#include <windows.h>

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

class BrowserKeys {
 public:
  BrowserKeys() = default;
  // Starts listening on the controller of that window's web view; nothing happens on failure
  // (the keys are then the runtime's alone).
  static BrowserKeys attach(wv2::ICoreWebView2Controller* controller, HWND window);
  ~BrowserKeys() { detach(); }
  BrowserKeys(BrowserKeys&&) noexcept = default;
  BrowserKeys& operator=(BrowserKeys&& other) noexcept;
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

  // Stops listening: before the controller's Close.
  void detach();
  // Lets go without a call: the controller is dead (its browser process has gone).
  void forget();

 private:
  ComPtr<wv2::ICoreWebView2Controller> controller_;
  wv2::EventRegistrationToken token_{};
};

}  // namespace shell::win32
