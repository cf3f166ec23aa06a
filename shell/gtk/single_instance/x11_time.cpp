/*
 * Gives the X server's time for an X11 window; otherwise, or when built without X11 support,
 * GDK_CURRENT_TIME.
 */
#include "shell/gtk/single_instance/x11_time.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace shell::gtk {

guint32 server_time_for(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
  return GDK_CURRENT_TIME;
}

}  // namespace shell::gtk
