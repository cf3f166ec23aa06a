/*
 * Restores a window's saved size, place and maximized state before it first shows, then follows
 * them through GTK signals and hands them once to the keeper's `keep` callback. restore_place fits
 * the saved place to the current monitors, applies it, and connects configure, window-state and
 * delete handlers that all share one PlaceKeeper. Those handlers update `normal` only while the
 * window is neither maximized nor full screen. keep_place reports at most once, from delete-event
 * or from let_go_of_place, which also disconnects the handlers.
 */
#include "shell/gtk/window/place_keeper.h"

#include <algorithm>
#include <vector>

#include "shell/event_log.h"

// Last: the X11 headers define names (Status, Bool) that the shell's headers use.
#include <gdk/gdkx.h>

namespace shell::gtk {
namespace {

// Each monitor's work area at scale 1; when GDK names no primary monitor, the first one is treated
// as primary.
std::vector<Monitor> monitors_of(GdkDisplay* display) {
  std::vector<Monitor> monitors;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    monitors.push_back({.work_area = {work.x, work.y, work.width, work.height},
                        .scale = 1,
                        .primary = monitor == primary || (primary == nullptr && i == 0)});
  }
  return monitors;
}

// Only X11 lets a program say where its window goes.
bool places_windows(GdkDisplay* display) {
  return GDK_IS_X11_DISPLAY(display);
}

void note_normal_place(GtkWindow* window, PlaceKeeper& keeper) {
  // Maximized or full-screen geometry must not overwrite `normal`, or an unmaximized restore would
  // reopen at monitor size.
  if (keeper.maximized || keeper.fullscreen) return;
  gtk_window_get_size(window, &keeper.normal.width, &keeper.normal.height);
  // The position is read only on X11 and only once the window is mapped, so `position_known` stays
  // false until a real place is seen.
  if (places_windows(gtk_widget_get_display(GTK_WIDGET(window))) &&
      gtk_widget_get_mapped(GTK_WIDGET(window))) {
    gtk_window_get_position(window, &keeper.normal.x, &keeper.normal.y);
    keeper.position_known = true;
  }
}

gboolean on_configure(GtkWidget* widget, GdkEvent* /*event*/, gpointer data) {
  note_normal_place(GTK_WINDOW(widget), *static_cast<PlaceKeeper*>(data));
  // FALSE lets GTK's own handling of the event go on.
  return FALSE;
}

gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  auto& keeper = *static_cast<PlaceKeeper*>(data);
  // Full screen hides whether the window was maximized under it: that stays as it was.
  keeper.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (!keeper.fullscreen) {
    keeper.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  }
  // Runs after the flags change: a window just unmaximized records its normal size again, and one
  // just maximized records nothing.
  note_normal_place(GTK_WINDOW(widget), keeper);
  return FALSE;
}

void keep_place(GtkWidget* widget, PlaceKeeper& keeper) {
  // delete-event and let_go_of_place both end here; `kept` makes only the first call report.
  // Without a `keep` callback nothing is reported.
  if (keeper.kept || !keeper.keep) return;
  keeper.kept = true;
  keeper.keep(WindowPlace{
      .rect = keeper.normal,
      .has_position = keeper.position_known && places_windows(gtk_widget_get_display(widget)),
      .scale = 1,
      .maximized = keeper.maximized});
}

gboolean on_delete(GtkWidget* widget, GdkEvent* /*event*/, gpointer data) {
  keep_place(widget, *static_cast<PlaceKeeper*>(data));
  return FALSE;  // the window closes as ever
}

}  // namespace

void restore_place(GtkWindow* window, PlaceKeeper& keeper,
                   const std::optional<WindowPlace>& saved) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const std::vector<Monitor> monitors = monitors_of(display);
  std::optional<WindowPlace> usable = saved;
  // A place saved where positions count (X11) is only a size where they do not (Wayland).
  if (usable && !places_windows(display)) usable->has_position = false;
  const FittedPlace fitted = fit_window_place(usable, monitors);
  log_event("window.placed",
            {{"outcome", fitted.outcome},
             {"maximized", fitted.maximized},
             {"positioned", fitted.rect.has_value() && usable && usable->has_position}});
  if (fitted.rect) {
    gtk_window_set_default_size(window, fitted.rect->width, fitted.rect->height);
    keeper.normal = *fitted.rect;
    // GTK_WIN_POS_NONE stops GTK from applying its own placement policy over the requested spot.
    if (usable->has_position) {
      gtk_window_set_position(window, GTK_WIN_POS_NONE);
      gtk_window_move(window, fitted.rect->x, fitted.rect->y);
      keeper.position_known = true;
    }
  } else {
    // The default size, but never larger than the primary monitor's work area.
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window, &width, &height);
    // For example, a 1600x1000 default on a primary work area of 1366x728 becomes 1366x728; with
    // no primary found the default stays as it is.
    const auto primary = std::ranges::find_if(monitors, &Monitor::primary);
    if (primary != monitors.end()) {
      width = std::min(width, primary->work_area.width);
      height = std::min(height, primary->work_area.height);
      gtk_window_set_default_size(window, width, height);
    }
    // x and y name no place here: `position_known` stays false, so keep_place reports no position.
    keeper.normal = {0, 0, width, height};
  }
  if (fitted.maximized) {
    gtk_window_maximize(window);
    keeper.maximized = true;
  }
  // Each handler gets the keeper's address, so the keeper must outlive them until let_go_of_place
  // disconnects them.
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &keeper);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), &keeper);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &keeper);
}

void let_go_of_place(GtkWidget* window, PlaceKeeper& keeper) {
  keep_place(window, keeper);
  // Removes every handler connected with this keeper as data, so no later signal reaches a freed
  // keeper.
  g_signal_handlers_disconnect_by_data(window, &keeper);
}

}  // namespace shell::gtk
