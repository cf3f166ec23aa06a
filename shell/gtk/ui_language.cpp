/*
 * Collects GLib's preferred language names in GLib's order and lets choose_language pick the
 * language of the shell's own texts from them.
 */
#include "shell/gtk/ui_language.h"

#include <glib.h>

#include <string>
#include <vector>

#include "shell/ui_text.h"

namespace shell::gtk {

std::string_view system_ui_language() {
  std::vector<std::string> preferred;
  for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr;
       ++name) {
    preferred.emplace_back(*name);
  }
  return choose_language(preferred);
}

}  // namespace shell::gtk
