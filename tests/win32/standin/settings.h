// The web view's settings object: what the host changes is noted, and what the runtime does with
// a setting (the developer tools) reads it back. Every setting starts at the runtime's default.
#pragma once

#include "runtime.h"
#include "shell/win32/engine/webview2_abi_window.h"

namespace standin {

struct WebView;

struct ViewSettings {
  bool dev_tools = true;  // F12, Ctrl+Shift+I and the context menu's "Inspect" open them
};

// A new settings object of that web view (one reference, the caller's; it keeps the view alive).
wv2::ICoreWebView2Settings* make_settings(WebView* view);

}  // namespace standin
