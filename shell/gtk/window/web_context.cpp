#include "shell/gtk/window/web_context.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/event_log.h"
#include "shell/gtk/private_profile.h"
#include "shell/private_files.h"

namespace shell::gtk {
namespace {

constexpr const char* COOKIE_FILE = "cookies.sqlite";

// What the engine's sandbox is made with: bubblewrap, which the engine starts for each page process
// from the place it was built to find it in (Debian's WebKitGTK: here).
constexpr const char* SANDBOX_PROGRAM = "/usr/bin/bwrap";
constexpr const char* SANDBOX_REFUSED =
    "this system lets bubblewrap make no namespaces (user namespaces are off)";

std::string under(const char* base, const std::string& name) {
  GCharPtr path(g_build_filename(base, name.c_str(), nullptr));
  return path.get();
}

// Whether bubblewrap can make the namespaces the engine asks it for on this machine: the same
// program run for an instant with those namespaces. It cannot where user namespaces are off (some
// containers, hardened kernels) and the program is neither root nor bubblewrap setuid.
//
// There the engine does not fall back: the page process never starts and the engine ends the
// whole program at once (GLib's fatal "readPIDFromPeer: Unexpected short read from PID socket",
// SIGTRAP), at every start. The program then runs its pages without the sandbox and says so once,
// rather than refusing to start: the rules of the window (navigation, popups, downloads,
// permissions, host calls) still stand between the site and the host, the player cannot change the
// kernel, and a refusal would lock the player out of a running account with money in it. It is the
// choice browsers make where their own sandbox cannot be made, telling the user as they do.
bool sandbox_can_run() {
  const char* argv[] = {SANDBOX_PROGRAM,
                        "--unshare-pid",
                        "--unshare-uts",
                        "--unshare-ipc",
                        "--die-with-parent",
                        "--ro-bind",
                        "/",
                        "/",
                        "true",
                        nullptr};
  int status = 0;
  char* output = nullptr;  // taken, so that a refusal of bubblewrap's never reaches the terminal
  char* errors = nullptr;
  const gboolean ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT,
                                    nullptr, nullptr, &output, &errors, &status, nullptr);
  const GCharPtr taken_output(output);
  const GCharPtr taken_errors(errors);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

WebContextPlaces web_context_places(const std::string& identifier) {
  return {under(g_get_user_data_dir(), identifier), under(g_get_user_cache_dir(), identifier)};
}

WebContext create_web_context(const std::string& identifier, const std::string& product_name,
                              const std::string& extension_folder) {
  // Before the engine's first file: everything it makes from here on is the player's alone.
  keep_new_files_private();
  const WebContextPlaces places = web_context_places(identifier);
  for (const std::string& folder : {places.data, places.cache}) {
    static_cast<void>(shell::make_private_folder(folder));
  }
  close_trees_in_background({places.data, places.cache});

  GRef<WebKitWebsiteDataManager> manager(
      webkit_website_data_manager_new("base-data-directory", places.data.c_str(),
                                      "base-cache-directory", places.cache.c_str(), nullptr));
  // The player stays signed in: persistent cookies are kept in the engine's own SQLite store;
  // session cookies stay in memory, as in a browser.
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()),
      under(places.data.c_str(), COOKIE_FILE).c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  WebContext made;
  made.context =
      GRef<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* context = made.context.get();
  if (sandbox_can_run()) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // The page-process extension is loaded inside the sandbox, which shows the engine's own
    // folders, /usr/lib and /usr/share, but not the extension's: /usr/libexec where the package
    // installs it, a build folder, a copy elsewhere. Its folder holds nothing but the module.
    // Read-only: a page process must not change what every page process loads. By its real path:
    // the sandbox mounts the path it is given, and the engine loads the module from the real one.
    std::string folder = extension_folder;
    if (char* real = ::realpath(extension_folder.c_str(), nullptr)) {
      folder = real;
      std::free(real);
    }
    webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
    log_event("engine.sandbox", {{"pages", "sandboxed"}});
  } else {
    made.sandbox = PageSandbox::unavailable;
    std::fprintf(stderr, "%s: web pages run without the sandbox: %s\n", product_name.c_str(),
                 SANDBOX_REFUSED);
    log_event("engine.sandbox", {{"pages", "unsandboxed"}, {"reason", SANDBOX_REFUSED}});
  }
  return made;
}

}  // namespace shell::gtk
