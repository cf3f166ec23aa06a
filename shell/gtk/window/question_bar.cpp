/*
 * Builds a GtkInfoBar with two response buttons and a left-aligned, wrapping label in its content
 * area. It returns both widgets, so the caller can connect the responses and change the text
 * later.
 */
#include "shell/gtk/window/question_bar.h"

#include <string>

namespace shell::gtk {

QuestionBar make_question_bar(GtkMessageType type, std::string_view text, std::string_view first,
                              int first_response, std::string_view second, int second_response) {
  // Copies are needed because a string_view need not end in a null character, while GTK takes C
  // strings.
  const std::string first_label(first);
  const std::string second_label(second);
  QuestionBar made;
  made.bar = gtk_info_bar_new_with_buttons(first_label.c_str(), first_response,
                                           second_label.c_str(), second_response, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(made.bar), type);
  made.text = gtk_label_new(std::string(text).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(made.text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(made.text), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(made.bar))),
                    made.text);
  // The label is shown on its own because no-show-all on the bar keeps show_all from reaching it;
  // showing the bar later then reveals the label with it.
  gtk_widget_show(made.text);
  gtk_widget_set_no_show_all(made.bar, TRUE);
  return made;
}

}  // namespace shell::gtk
