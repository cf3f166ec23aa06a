#include "shell/gtk/installed_entry.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/scheme_registration.h"

namespace shell::gtk {

bool entry_runs_for_scheme(const std::string& desktop_id, std::string_view scheme,
                           const std::string& executable) {
  // Looked up by id, not through the desktop's index of media types: that index (mimeinfo.cache)
  // is the distribution's to refresh and may lag behind the entry.
  const GRef<GDesktopAppInfo> entry(g_desktop_app_info_new(desktop_id.c_str()));
  if (!entry) return false;
  const std::string type = "x-scheme-handler/" + std::string(scheme);
  bool declared = false;
  if (const char* const* types = g_app_info_get_supported_types(G_APP_INFO(entry.get()))) {
    for (; *types != nullptr && !declared; ++types) declared = type == *types;
  }
  const char* file = g_desktop_app_info_get_filename(entry.get());
  return declared && file != nullptr && program_is(desktop_entry_program(file), executable);
}

}  // namespace shell::gtk
