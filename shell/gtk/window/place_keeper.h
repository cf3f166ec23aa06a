// The main window comes back where the player left it (window_place.h): put there before it
// first shows, followed while it moves, resizes and is maximized, and kept as it closes. GDK's
// application pixels are logical already, so every monitor counts at scale 1. Where a program
// may not place its windows (Wayland) only the size and the maximized state come back.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "shell/window_place.h"

namespace shell::gtk {

struct PlaceKeeper {
  std::function<void(const WindowPlace&)> keep;  // the front's; unset: the place is not kept
  DesktopRect normal;           // the last size and place while neither maximized nor full screen
  bool position_known = false;  // the window has been placed or seen at a place of its own
  bool maximized = false;
  bool fullscreen = false;
  bool kept = false;
};

// Before the window first shows: the saved place as fit_window_place says (the default size
// clamped to the primary monitor's work area otherwise), then the following and keeping.
void restore_place(GtkWindow* window, PlaceKeeper& keeper, const std::optional<WindowPlace>& saved);

// The window is being destroyed: the place is kept (once, when not kept at its close already) and
// the keeper stops following the window. The window's owner calls it before the keeper goes, since
// GTK runs the destroy handlers in the order they were connected and the owner's frees the keeper.
void let_go_of_place(GtkWidget* window, PlaceKeeper& keeper);

}  // namespace shell::gtk
