// The engine's context menu without the items that save a file past the download rule (a link's,
// an image's or a medium's "Download … to disk" would start a download no navigation granted, which
// the rule then cancels after the player asked for it). Copy, paste, select all, spelling and the
// rest stay. The main window and popups keep the same menu; Windows' twin removes the same items.
#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

void trim_context_menu(WebKitWebView* view);

// Whether the engine's item of that action saves a file by itself.
bool saves_a_file(WebKitContextMenuAction action);

}  // namespace shell::gtk
