// The main window of the Linux backend: its toolkit window, its web view, the front's handlers and
// what the engine's signals have told of its loads; the steps that build it and the operations the
// platform forwards to it (platform.cpp finds the window by its id).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/window/downloads.h"
#include "shell/gtk/window/hang_question.h"
#include "shell/gtk/window/main_frame_loads.h"
#include "shell/gtk/window/navigation_memory.h"
#include "shell/gtk/window/page_process.h"
#include "shell/gtk/window/permission_question.h"
#include "shell/gtk/window/place_keeper.h"
#include "shell/gtk/window/popup_window.h"
#include "shell/platform.h"

namespace shell::gtk {

class GtkPlatform;

// The main window (the Windows twin is win32/window/main_window), built by build_window.
struct MainWindow {
  GtkPlatform* platform = nullptr;
  WindowId id = 0;
  std::string label;
  PlatformWindow handlers;
  GtkWidget* window = nullptr;  // a toplevel: GTK owns it until it is destroyed
  WebKitWebView* view = nullptr;
  // What the web-process extension serves this window's pages (page_extension.h).
  std::vector<InitScript> init_scripts;
  bool filter_main_frame = false;
  std::vector<std::string> main_frame_filters;
  std::unique_ptr<PermissionQuestion> permission_question;  // made with the window
  HangQuestion hang_question;
  PageProcessWatch process;
  PlaceKeeper place;

  // The main frame's loads, as the engine's signals tell them (main_frame_signals.cpp).
  MainFrameLoads loads;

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

// ---- GtkPlatform::build_window's steps, in their order ----

// The window's state with the front's handlers, its web view (in `context`) and its toplevel around
// the view. Nothing is connected yet, and nothing shows.
std::unique_ptr<MainWindow> make_window(GtkPlatform& platform, WebKitWebContext* context,
                                        PlatformWindow window);
// Every rule and guard of the view and every signal of the window, before the first load.
void connect_window(MainWindow& state);
// The engine starts its processes for the start page here, with every rule and guard of the view
// in place; they start up while the rest of the window is made, not after it.
void load_start_page(MainWindow& state);
// The window around the page: title, size, colour, icon and the question bars. Nothing of it is
// needed before the start page is asked for; all of it is there before the window first shows.
void dress_window(MainWindow& state, const WindowSettings& settings, GdkPixbuf* icon);

// As the window goes: none of the view's or the bars' signals may reach the state after this.
void disconnect_window(MainWindow& state);

// ---- What the platform's operations do to a main window ----

// The address of the document on show, which the front may hand links to.
Result<std::string> document_address(const MainWindow& state);
// The recovery rule's error page, in place of a page that kept killing its process.
Status show_recovery_error_page(MainWindow& state, const std::string& failed_address);
// Runs the script in the page; the handler, when given, is always answered once, later.
void run_script(WebKitWebView* view, const std::string& script);
void run_script(WebKitWebView* view, const std::string& script, ScriptResultHandler on_result);

}  // namespace shell::gtk
