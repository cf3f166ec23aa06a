// The hang question: "This page is not responding", Wait or Reload, on a bar above the page, in the
// player's language (ui_text.h). Hidden until the recovery rule asks for it; the player's answer is
// heard as an engine event (hang_wait or hang_reload) and takes the bar away. The main window and
// each popup have one. The Windows twin is win32/window/hang_question.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/window.h"

namespace shell::gtk {

class HangQuestion {
 public:
  HangQuestion() = default;
  HangQuestion(const HangQuestion&) = delete;
  HangQuestion& operator=(const HangQuestion&) = delete;

  // Makes the (hidden) bar; pack it above the web view. `answered` hears the player's answer.
  GtkWidget* make_bar(std::function<void(EngineEvent)> answered);
  // Showing it twice shows it once; hiding it when it is not shown does nothing.
  void show();
  void hide();
  // Before the question goes: the bar's answer reaches it no more.
  void detach();

 private:
  static void on_response(GtkInfoBar* bar, gint response, gpointer data);

  std::function<void(EngineEvent)> answered_;
  GtkWidget* bar_ = nullptr;  // owned by the window's widget tree
};

}  // namespace shell::gtk
