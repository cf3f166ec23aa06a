/*
 * Builds the hang question's bar with its Wait and Reload answers, shows or hides it, and turns a
 * click into an engine event for the stored callback. make_bar must run first: until a bar exists,
 * show, hide and detach do nothing.
 */
#include "shell/gtk/window/hang_question.h"

#include <utility>

#include "shell/gtk/ui_language.h"
#include "shell/gtk/window/question_bar.h"
#include "shell/ui_text.h"

namespace shell::gtk {

namespace {

// The response ids the bar reports, which on_response maps to hang_wait and hang_reload.
enum Answer : int { WAIT = 1, RELOAD = 2 };

}  // namespace

GtkWidget* HangQuestion::make_bar(std::function<void(EngineEvent)> answered) {
  answered_ = std::move(answered);
  const std::string_view language = system_ui_language();
  bar_ = make_question_bar(GTK_MESSAGE_WARNING, ui_text(UiText::hang_question, language),
                           ui_text(UiText::hang_wait, language), WAIT,
                           ui_text(UiText::hang_reload, language), RELOAD)
             .bar;
  g_signal_connect(bar_, "response", G_CALLBACK(on_response), this);
  return bar_;
}

void HangQuestion::show() {
  if (bar_ != nullptr) gtk_widget_show(bar_);
}

void HangQuestion::hide() {
  if (bar_ != nullptr) gtk_widget_hide(bar_);
}

void HangQuestion::detach() {
  if (bar_ != nullptr) g_signal_handlers_disconnect_by_data(bar_, this);
}

void HangQuestion::on_response(GtkInfoBar* /*bar*/, gint response, gpointer data) {
  auto& question = *static_cast<HangQuestion*>(data);
  // Any other response id is ignored and leaves the bar as it was.
  if (response != WAIT && response != RELOAD) return;
  // Hidden before the callback runs, so a callback that asks for the question again leaves it
  // shown.
  question.hide();
  if (question.answered_)
    question.answered_(response == WAIT ? EngineEvent::hang_wait : EngineEvent::hang_reload);
}

}  // namespace shell::gtk
