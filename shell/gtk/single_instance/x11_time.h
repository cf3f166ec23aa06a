// The X server's current time for a window, kept apart because Xlib's headers define macros
// (Status, None, Bool) that clash with ordinary C++ names.
#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// GDK_CURRENT_TIME when the window is not on an X11 display.
guint32 server_time_for(GdkWindow* window);

}  // namespace shell::gtk
