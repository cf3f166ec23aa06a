/*
 * Turns a view's web-process-terminated and is-web-process-responsive signals into engine events
 * handed to the watch's report callback. attach_page_process connects both handlers with the
 * watch's address as their data, so the watch must stay in place until detach_page_process, which
 * also removes the repeat timer. While the page does not answer, a GLib timeout repeats
 * page_unresponsive. end_page_process marks the watch so that the termination it causes is not
 * reported.
 */
#include "shell/gtk/window/page_process.h"

#include <utility>

#include "shell/event_log.h"

namespace shell::gtk {

namespace {

// How often page_unresponsive is said again while the page does not answer.
constexpr guint UNRESPONSIVE_REPEAT_SECONDS = 2;

void report(PageProcessWatch& watch, EngineEvent event) {
  if (watch.report) watch.report(event);
}

// Zeroing the id lets a later hang start a fresh timer and keeps an already removed source from
// being removed again.
void stop_unresponsive_repeat(PageProcessWatch& watch) {
  if (watch.repeat_source != 0) g_source_remove(watch.repeat_source);
  watch.repeat_source = 0;
}

void on_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  auto& watch = *static_cast<PageProcessWatch*>(data);
  stop_unresponsive_repeat(watch);
  // Ended by end_page_process: the rule that asked for it loads the page again itself.
  if (std::exchange(watch.ending, false) && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // std::exchange clears the flag on the first termination whatever its reason, so an end that
  // comes as a crash is logged and reported like any other and still uses up the flag.
  log_event("engine.page-process-ended",
            {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                        : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out-of-memory"
                                                                             : "ended"}});
  if (watch.on_gone) watch.on_gone();
  report(watch, EngineEvent::page_process_gone);
}

gboolean repeat_unresponsive(gpointer data) {
  report(*static_cast<PageProcessWatch*>(data), EngineEvent::page_unresponsive);
  return G_SOURCE_CONTINUE;
}

void on_responsive_changed(WebKitWebView* view, GParamSpec* /*property*/, gpointer data) {
  auto& watch = *static_cast<PageProcessWatch*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    stop_unresponsive_repeat(watch);
    report(watch, EngineEvent::page_responsive);
    return;
  }
  // There is only one timer: the event is reported now, then every two seconds until the view
  // answers again or its process ends.
  if (watch.repeat_source == 0) {
    watch.repeat_source =
        g_timeout_add_seconds(UNRESPONSIVE_REPEAT_SECONDS, repeat_unresponsive, &watch);
  }
  report(watch, EngineEvent::page_unresponsive);
}

}  // namespace

void attach_page_process(WebKitWebView* view, PageProcessWatch& watch) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), &watch);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   &watch);
}

void detach_page_process(WebKitWebView* view, PageProcessWatch& watch) {
  if (view != nullptr) g_signal_handlers_disconnect_by_data(view, &watch);
  stop_unresponsive_repeat(watch);
}

// The flag is set before the call, so the termination signal finds it whenever it arrives.
void end_page_process(WebKitWebView* view, PageProcessWatch& watch) {
  watch.ending = true;
  // The engine kills the process, stopped or not, and says so with a reason of its own.
  webkit_web_view_terminate_web_process(view);
}

}  // namespace shell::gtk
