// Hands a launch's activation token to a window before it is brought forward.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace shell::gtk {

// X11: the window's startup id (ends the launch's startup notification; a "_TIME" part is the
// launch's user time). Wayland: the display's token, which GDK spends on the next activation
// request (xdg-activation), the only way a compositor lets a window come forward unasked.
void use_activation_token(GtkWindow* window, const char* token);

// Brings the window forward for the user's own request: with its token when the desktop gave one,
// and at the X server's present time, so that focus-stealing prevention counts it as recent.
void bring_forward(GtkWindow* window, const std::string& token);

}  // namespace shell::gtk
