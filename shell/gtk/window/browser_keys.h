// The keys a browser gives every page: Ctrl + plus / minus / 0 and Ctrl + wheel zoom the page,
// Ctrl + P prints it. A page that handles such a key itself (preventDefault) keeps it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::gtk {

// For the main window's web view; the zoom level stays with the view for the rest of the run.
void attach_browser_keys(GtkWidget* window, WebKitWebView* view);

}  // namespace shell::gtk
