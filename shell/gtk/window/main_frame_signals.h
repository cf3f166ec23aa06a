// What the engine tells the main window about its navigations and its main frame's loads, and
// what the window makes of it: the navigation rules of the front at the navigation's action, its
// response or its failure; the page loads reported to the front; our error page in place of the
// engine's dead end. The load state itself is MainFrameLoads (main_frame_loads.h).
#pragma once

#include <webkit2/webkit2.h>

#include "shell/error_page.h"

namespace shell::gtk {

struct MainWindow;

// Connects the view's decide-policy, load-changed and load-failed.
void attach_main_frame_signals(WebKitWebView* view, MainWindow& state);

// Our page with "Try again" in place of the engine's dead end; the view keeps the failed address.
// Does nothing for a window without an error page.
void load_error_page(MainWindow& state, const char* failed_uri, ErrorPageRetry retry);

}  // namespace shell::gtk
