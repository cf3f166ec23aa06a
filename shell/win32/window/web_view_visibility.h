// A minimized window's web view is hidden, not shrunk. WM_SIZE carries 0 × 0 while the window is
// minimized: bounds of nothing would reflow the page to an empty viewport, and the page would go
// on running at full speed. Hidden, the runtime throttles it; on restore it is shown again at the
// window's size. The main window and its popups alike.
#pragma once

#include <windows.h>

#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

// A new web view in that window: sized and shown, or left hidden while the window is minimized.
void show_web_view(wv2::ICoreWebView2Controller* controller, HWND window);

// The window's WM_SIZE (its WPARAM the kind of change).
void follow_window_size(wv2::ICoreWebView2Controller* controller, HWND window, WPARAM kind);

// Sizes the web view to the window's client area; an empty one (a minimized window) is never
// passed on.
void fit_to_client(wv2::ICoreWebView2Controller* controller, HWND window);

}  // namespace shell::win32
