// The runtime's context menu without the items that save a file past the download rule or write
// one with no download event at all: "Save as" (the page), "Save image as", "Save link as" and
// other "save…" items show the runtime's own save dialog, after which the rule would cancel what
// the player chose; the web capture and screenshot items write to the Downloads folder unasked.
// Items are matched by name (Microsoft names them in lower camel case and lists none): every name
// that begins with "save", "webCapture" and "screenshot". Copy, paste, select all, spelling, print
// and every name the program does not know stay. A runtime before version 11 of the interface
// shows its menu unchanged. The main window and popups keep the same menu; Linux's twin removes
// the same items.
#pragma once

#include <string_view>

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi_loads.h"

namespace shell::win32 {

// Whether the runtime's menu item of that name saves or writes a file by itself.
bool saves_a_file(std::wstring_view name);

class ContextMenu {
 public:
  ContextMenu() = default;
  ~ContextMenu() { detach(); }
  ContextMenu(const ContextMenu&) = delete;
  ContextMenu& operator=(const ContextMenu&) = delete;

  void attach(wv2::ICoreWebView2* webview);
  void detach();
  // The web view is dead (its browser process went): nothing to remove.
  void forget();

 private:
  ComPtr<wv2::ICoreWebView2> webview_;  // answered ICoreWebView2_11
  wv2::EventRegistrationToken token_{};
};

}  // namespace shell::win32
