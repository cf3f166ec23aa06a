// A popup's error page: the built-in page in place of a page that kept losing its process. It
// tries the address again on a click only (a payment step is never sent twice by itself), and it
// stands at the failed address, as the main window's does: the popup rule lets it in like the page
// it stands for, and the popup's title keeps naming that page's host. The Windows twin is
// win32/window/popup_error_page.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/error.h"
#include "shell/gtk/window/popup_window.h"

namespace shell::gtk {

// Loads the page into the popup's view for `failed_address` (empty: the address on show). Fails
// when the window the popup came from has no error page.
Status load_popup_error_page(WebKitWebView* view, const PopupRules& rules,
                             const std::string& failed_address, const std::string& shown);

}  // namespace shell::gtk
