// The engine's context, shared by the main window and its popups: where the player's profile lives
// and that it is the player's alone, the persistent cookie store, and the sandbox of the page
// processes that run the site, its frames and its popups.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gobject_ref.h"

namespace shell::gtk {

struct WebContextPlaces {
  std::string data;   // cookies, local storage and the other site data: $XDG_DATA_HOME/<identifier>
  std::string cache;  // the engine's caches: $XDG_CACHE_HOME/<identifier>
};

// The profile folders of the program named `identifier`, by the XDG base-directory rules.
WebContextPlaces web_context_places(const std::string& identifier);

// Whether the page processes run in the engine's sandbox.
enum class PageSandbox { on, unavailable };

struct WebContext {
  GRef<WebKitWebContext> context;
  PageSandbox sandbox = PageSandbox::on;
};

// Makes the context before any page process exists. From here on every file the program and the
// engine make is private (0600, folders 0700); profile folders an earlier version left open are
// closed. The page processes are sandboxed, with the page-process extension's folder
// (`extension_folder`) readable inside; where this machine cannot make the sandbox, the pages run
// without it and standard error says so once, under `product_name`. A profile folder that cannot
// be made costs what the engine would keep there (it keeps it in memory), never the start.
WebContext create_web_context(const std::string& identifier, const std::string& product_name,
                              const std::string& extension_folder);

}  // namespace shell::gtk
