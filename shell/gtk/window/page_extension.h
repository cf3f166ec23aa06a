// The window's side of the web-process extension (web_process/extension.cpp): where its module is,
// what every web process is given as it starts, and what the main window's view hears from it
// (the page is served; page calls, each with its calling frame's address).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/error.h"
#include "shell/gtk/web_process/page_protocol.h"

namespace shell::gtk {

struct MainWindow;

// The extension's folder beside this module, as built and as installed. Fails when its module is
// not there: the main window shows no web page without the main frame's filter.
Result<std::string> page_extension_folder();

// Every web process the context starts from now on (a popup's, a process swapped in for a
// navigation, one started again after a crash) loads the extension from the folder, with the
// settings as `settings` gives them at that moment.
void load_page_extension(WebKitWebContext* context, std::string folder,
                         std::function<ExtensionSettings()> settings);

// The main window's view: its main frame's navigations that may need the filter wait until the
// extension says it serves the view's page (and again after the page's process ended); a document
// that commits before it has said so ends the program with a message (the extension did not load
// in that process); its page calls are judged by the calling frame's origin.
void attach_page_extension(WebKitWebView* view, MainWindow& state);

// Lets the navigations held for want of the filter go ahead.
void release_held_navigations(MainWindow& state);

}  // namespace shell::gtk
