/*
 * Tells the player that a launch was not handed over. It looks up the system language and writes
 * the line to standard error. When GTK can open a display, it also shows a modal warning dialog,
 * kept above other windows, and waits until it is closed. The C wrapper at the end exports this
 * under the name the launcher asks dlsym for.
 */
#include "shell/gtk/single_instance/not_handed_over.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "shell/gtk/engine/engine.h"
#include "shell/gtk/ui_language.h"
#include "shell/ui_text.h"

namespace shell::gtk {

void tell_not_handed_over(const char* product_name) {
  const std::string_view language = system_ui_language();
  const std::string text(ui_text(UiText::launch_not_handed_over, language));
  std::fprintf(stderr, "%s: %s\n", product_name, text.c_str());
  // Flushed so that the line appears before the dialog blocks.
  std::fflush(stderr);
  if (!gtk_init_check(nullptr, nullptr)) return;  // no display: the line above is all there is
  // Set before the dialog is built, so its layout follows right-to-left languages.
  gtk_widget_set_default_direction(is_right_to_left(language) ? GTK_TEXT_DIR_RTL
                                                              : GTK_TEXT_DIR_LTR);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), product_name);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Blocks in a nested main loop until Close is pressed or the window is closed.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace shell::gtk

// For the launcher, which has no toolkit of its own (engine.h).
extern "C" __attribute__((visibility("default"))) void KESTROVA_GTK_TELL_NOT_HANDED_OVER(
    const char* product_name) {
  // C linkage keeps the name unmangled for dlsym, and default visibility keeps it exported from
  // the module.
  shell::gtk::tell_not_handed_over(product_name);
}
