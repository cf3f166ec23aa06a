#include "shell/gtk/window/page_process.h"

#include "shell/gtk/platform.h"
#include "shell/gtk/ui_language.h"
#include "shell/gtk/window/question_bar.h"
#include "shell/ui_text.h"

namespace shell::gtk {

namespace {

enum Answer : int { WAIT = 1, RELOAD = 2 };

// How often page_unresponsive is said again while the page does not answer.
constexpr guint UNRESPONSIVE_REPEAT_SECONDS = 2;

void on_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  stop_unresponsive_repeat(state);
  // Ended by end_page_process: the rule that asked for it loads the page again itself.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  state.page_gone = true;
  state.provisional = false;
  state.platform->raise_engine_event(state.id, EngineEvent::page_process_gone);
}

gboolean repeat_unresponsive(gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  state.platform->raise_engine_event(state.id, EngineEvent::page_unresponsive);
  return G_SOURCE_CONTINUE;
}

void on_responsive_changed(WebKitWebView* view, GParamSpec* /*property*/, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    stop_unresponsive_repeat(state);
    state.platform->raise_engine_event(state.id, EngineEvent::page_responsive);
    return;
  }
  if (state.hang.repeat_source == 0) {
    state.hang.repeat_source =
        g_timeout_add_seconds(UNRESPONSIVE_REPEAT_SECONDS, repeat_unresponsive, &state);
  }
  state.platform->raise_engine_event(state.id, EngineEvent::page_unresponsive);
}

void on_bar_response(GtkInfoBar* /*bar*/, gint response, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (response != WAIT && response != RELOAD) return;
  hide_hang_bar(state);
  state.platform->raise_engine_event(
      state.id, response == WAIT ? EngineEvent::hang_wait : EngineEvent::hang_reload);
}

}  // namespace

GtkWidget* make_hang_bar(WindowState& state) {
  const std::string_view language = system_ui_language();
  GtkWidget* bar = make_question_bar(GTK_MESSAGE_WARNING, ui_text(UiText::hang_question, language),
                                     ui_text(UiText::hang_wait, language), WAIT,
                                     ui_text(UiText::hang_reload, language), RELOAD)
                       .bar;
  state.hang.bar = bar;
  g_signal_connect(bar, "response", G_CALLBACK(on_bar_response), &state);
  return bar;
}

void attach_page_process(WebKitWebView* view, WindowState& state) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), &state);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   &state);
}

void show_hang_bar(WindowState& state) {
  if (state.hang.bar != nullptr) gtk_widget_show(state.hang.bar);
}

void hide_hang_bar(WindowState& state) {
  if (state.hang.bar != nullptr) gtk_widget_hide(state.hang.bar);
}

void stop_unresponsive_repeat(WindowState& state) {
  if (state.hang.repeat_source != 0) g_source_remove(state.hang.repeat_source);
  state.hang.repeat_source = 0;
}

}  // namespace shell::gtk
