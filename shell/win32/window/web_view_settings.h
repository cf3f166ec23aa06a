// The settings every web view of ours runs under, the main window's and its popups' alike.
#pragma once

#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

// The developer tools stay shut: F12, Ctrl+Shift+I and the context menu's "Inspect" open nothing,
// as on Linux (a player talked into pasting code into a console is a known scam). Applied before
// the web view's first navigation, and for a popup before it becomes the page's new window, so
// that no document of ours ever runs with them on. A failure leaves the runtime's defaults.
HRESULT apply_web_view_settings(wv2::ICoreWebView2* webview);

}  // namespace shell::win32
