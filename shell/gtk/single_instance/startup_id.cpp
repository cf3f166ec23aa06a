#include "shell/gtk/single_instance/startup_id.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/gtk/single_instance/x11_time.h"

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

void bring_forward(GtkWindow* window, const std::string& token) {
  // A Wayland compositor brings forward only a window that shows a token; on X11 it ends the
  // launch's startup notification.
  if (!token.empty()) use_activation_token(window, token.c_str());
  gtk_window_present_with_time(window, server_time_for(gtk_widget_get_window(GTK_WIDGET(window))));
}

}  // namespace shell::gtk
