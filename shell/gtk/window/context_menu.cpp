#include "shell/gtk/window/context_menu.h"

namespace shell::gtk {
namespace {

// Removes the items that save a file, in submenus too, and a separator left leading, trailing or
// doubled by the removal.
void trim(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at != nullptr; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) trim(submenu);
    if (saves_a_file(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  bool previous_separator = true;  // a separator first is dropped
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at != nullptr; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    const bool separator = webkit_context_menu_item_is_separator(item) != 0;
    if (separator && (previous_separator || at->next == nullptr)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    previous_separator = separator;
  }
  g_list_free(items);
}

gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
  trim(menu);
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no empty menu
}

}  // namespace

bool saves_a_file(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

void trim_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace shell::gtk
