#include "shell/gtk/single_instance/startup_id.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace shell::gtk {

void use_activation_token(GtkWindow* window, const char* token) {
  gtk_window_set_startup_id(window, token);
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, token);
  }
#endif
}

}  // namespace shell::gtk
