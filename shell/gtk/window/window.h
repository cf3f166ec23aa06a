// One window of the Linux backend: its toolkit window, its web view, the front's handlers
// and what the engine's signals have told of its loads. The code is in window.cpp.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/window/downloads.h"
#include "shell/gtk/window/navigation_memory.h"
#include "shell/gtk/window/page_process.h"
#include "shell/gtk/window/permission_bar.h"
#include "shell/gtk/window/popup_window.h"
#include "shell/platform.h"

namespace shell::gtk {

// One window built by build_window, with its web view and the front's handlers.
struct WindowState {
  class GtkPlatform* platform = nullptr;
  WindowId id = 0;
  std::string label;
  PlatformWindow handlers;
  GtkWidget* window = nullptr;  // a toplevel: GTK owns it until it is destroyed
  WebKitWebView* view = nullptr;
  // What the web-process extension serves this window's pages (page_extension.h).
  std::vector<InitScript> init_scripts;
  bool filter_main_frame = false;
  std::vector<std::string> main_frame_filters;
  PermissionQuestion question;
  PageProcessWatch process;

  // The main frame's current load, as the engine's signals tell it.
  bool provisional = false;         // a main-frame load started and shows nothing of its own yet
  bool main_decided = false;        // the navigation rule has had its say on this load
  bool page_stays = false;          // the failed load was refused: the page before it stays
  bool load_failed = false;         // load-failed came; the FINISHED that follows reports it
  bool error_load_pending = false;  // our error page is loading in place of a failed load
  bool error_page = false;          // an error page shows (ours, or an HTTP error document)
  std::string failed_uri;           // what the error page offers to try again
  unsigned failed_tries = 0;        // tries of failed_uri that failed again before this one
  // The page's process ended; the view has no page until the next document commits.
  bool page_gone = false;

  // Whether the player asked for a navigation, as its navigation action said, kept by address
  // until the main frame's rule runs at its response or failure (navigation_memory.h).
  GestureMemory gestures;
  DownloadPermits downloads;
  // What the windows its pages open get from this window (popup_window.h).
  std::shared_ptr<const PopupRules> popup_rules;

  // Navigations that may turn out to be the main frame's, waiting until the web-process extension
  // says it serves the page (just after the window was built, and after its process ended).
  bool awaiting_extension = false;
  std::vector<GRef<WebKitPolicyDecision>> held_decisions;
};

}  // namespace shell::gtk
