// A bar across the top of a window that puts a question to the user: a wrapping text and two
// buttons, hidden until shown. Pack it above the web view: it takes its room from the page.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace shell::gtk {

struct QuestionBar {
  GtkWidget* bar = nullptr;  // owned by the window's widget tree once packed
  GtkWidget* text = nullptr;
};

// Button labels carry their access key after '_'; the window's show_all leaves the bar hidden.
QuestionBar make_question_bar(GtkMessageType type, std::string_view text, std::string_view first,
                              int first_response, std::string_view second, int second_response);

}  // namespace shell::gtk
