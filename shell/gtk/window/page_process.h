// What WebKitGTK says about a view's page process, passed on to the front as engine events (the
// process ended; it stopped or started answering). The same for a window and for a popup; the
// question the recovery rule asks about a page that hangs is hang_question.h.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/window.h"

namespace shell::gtk {

struct PageProcessWatch {
  // Raises the event towards the front from the loop, after the engine's signal has returned.
  std::function<void(EngineEvent)> report;
  // The process ended on its own: the view's own bookkeeping, before the event is reported.
  std::function<void()> on_gone;
  // end_page_process asked the engine to end this view's process. A process that several views
  // share and that another view's end_page_process ended is gone for this one like any other.
  bool ending = false;
  // While the page does not answer: repeats page_unresponsive, as the engine says it only once.
  guint repeat_source = 0;
};

// Connects the view's web-process-terminated and is-web-process-responsive.
void attach_page_process(WebKitWebView* view, PageProcessWatch& watch);
// Before the watch goes: none of the view's signals reaches it any more.
void detach_page_process(WebKitWebView* view, PageProcessWatch& watch);

// Ends the view's page process without reporting it.
void end_page_process(WebKitWebView* view, PageProcessWatch& watch);

}  // namespace shell::gtk
