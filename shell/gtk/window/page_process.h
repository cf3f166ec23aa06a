// What WebKitGTK says about a window's page process, passed on to the front as engine events (the
// process ended; it stopped or started answering), and the question about a page that hangs: a bar
// above the page, in the player's language, with Wait and Reload.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

struct WindowState;

struct HangQuestion {
  GtkWidget* bar = nullptr;  // owned by the window's widget tree
  // While the page does not answer: repeats page_unresponsive, as the engine says it only once.
  guint repeat_source = 0;
};

// Makes the (hidden) bar for a window; pack it above the web view.
GtkWidget* make_hang_bar(WindowState& state);

// Connects the view's web-process-terminated and is-web-process-responsive.
void attach_page_process(WebKitWebView* view, WindowState& state);

void show_hang_bar(WindowState& state);
void hide_hang_bar(WindowState& state);

// Stops repeating page_unresponsive (the process ended, or the window goes).
void stop_unresponsive_repeat(WindowState& state);

}  // namespace shell::gtk
