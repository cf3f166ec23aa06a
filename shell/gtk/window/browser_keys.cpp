#include "shell/gtk/window/browser_keys.h"

#include <cmath>

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/window/zoom_steps.h"

namespace shell::gtk {

namespace {

enum class BrowserKey { none, zoom_in, zoom_out, zoom_reset, print };

// Modifiers that make a different shortcut of the same key (Shift is part of "+" on most layouts).
constexpr auto OTHER_MODIFIERS =
    static_cast<GdkModifierType>(GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK);

BrowserKey key_for(guint keyval, bool shift) {
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return BrowserKey::zoom_in;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return BrowserKey::zoom_out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return BrowserKey::zoom_reset;
    case GDK_KEY_p:
    case GDK_KEY_P:
      return shift ? BrowserKey::none : BrowserKey::print;
    default:
      return BrowserKey::none;
  }
}

// The key as the first keyboard group reads it too, so that the shortcuts work the same under a
// non-Latin layout (where "p" types a letter of another script).
BrowserKey browser_key(const GdkEventKey& event) {
  if ((event.state & GDK_CONTROL_MASK) == 0 || (event.state & OTHER_MODIFIERS) != 0) {
    return BrowserKey::none;
  }
  const bool shift = (event.state & GDK_SHIFT_MASK) != 0;
  if (const BrowserKey key = key_for(event.keyval, shift); key != BrowserKey::none) return key;
  guint latin = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
  // GdkModifierType is a set of flags, not one enumerator.
  // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
  const auto state = static_cast<GdkModifierType>(event.state);
  if (event.group != 0 &&
      gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, state, 0, &latin, nullptr,
                                          nullptr, nullptr)) {
    return key_for(latin, shift);
  }
  return BrowserKey::none;
}

void zoom_by(WebKitWebView* view, int steps) {
  const double current = webkit_web_view_get_zoom_level(view);
  const double next = steps == 0 ? DEFAULT_ZOOM_LEVEL : step_zoom_level(current, steps);
  if (next != current) webkit_web_view_set_zoom_level(view, next);
}

void print_page(WebKitWebView* view) {
  GRef<WebKitPrintOperation> operation(webkit_print_operation_new(view));
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // Returns when the dialog closes; a started print keeps its operation until it has finished.
  const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(
      operation.get(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    g_signal_connect(
        operation.get(), "finished",
        G_CALLBACK(+[](WebKitPrintOperation* finished, gpointer) { g_object_unref(finished); }),
        nullptr);
    operation.release();
  }
}

// Reached only by keys the page left alone: the web view hands those back to its window.
gboolean on_unhandled_key(GtkWidget* /*window*/, GdkEventKey* event, gpointer view_data) {
  auto* view = WEBKIT_WEB_VIEW(view_data);
  switch (browser_key(*event)) {
    case BrowserKey::zoom_in:
      zoom_by(view, 1);
      return TRUE;
    case BrowserKey::zoom_out:
      zoom_by(view, -1);
      return TRUE;
    case BrowserKey::zoom_reset:
      zoom_by(view, 0);
      return TRUE;
    case BrowserKey::print:
      print_page(view);
      return TRUE;
    case BrowserKey::none:
      return FALSE;
  }
  return FALSE;
}

// Touchpads scroll in fractions of a notch: whole notches are zoom steps, the rest waits.
struct WheelZoom {
  double pending = 0;
};

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer data) {
  if ((event->state & GDK_CONTROL_MASK) == 0 || (event->state & OTHER_MODIFIERS) != 0) return FALSE;
  auto& wheel = *static_cast<WheelZoom*>(data);
  int steps = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      steps = 1;
      break;
    case GDK_SCROLL_DOWN:
      steps = -1;
      break;
    case GDK_SCROLL_SMOOTH:
      wheel.pending -= event->delta_y;
      steps = static_cast<int>(std::trunc(wheel.pending));
      wheel.pending -= steps;
      break;
    default:
      return FALSE;
  }
  if (steps != 0) zoom_by(WEBKIT_WEB_VIEW(widget), steps);
  return TRUE;
}

}  // namespace

void attach_browser_keys(GtkWidget* window, WebKitWebView* view) {
  g_signal_connect_after(window, "key-press-event", G_CALLBACK(on_unhandled_key), view);
  auto* wheel = new WheelZoom();
  g_signal_connect_data(
      view, "scroll-event", G_CALLBACK(on_scroll), wheel,
      +[](gpointer data, GClosure*) { delete static_cast<WheelZoom*>(data); }, GConnectFlags{});
}

}  // namespace shell::gtk
