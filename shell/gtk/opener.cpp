#include "shell/gtk/opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <string>

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/private_profile.h"

namespace shell::gtk {

Status open_with_system(std::string_view address) {
  std::string target(address);
  // A text that names a real directory (not a link to one) is shown in the file manager.
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    GCharPtr absolute(g_canonicalize_filename(target.c_str(), nullptr));
    GCharPtr uri(g_filename_to_uri(absolute.get(), nullptr, nullptr));
    if (!uri) return fail("cannot form a file URI for " + target);
    target = uri.get();
  }
  GRef<GAppLaunchContext> launch;
  if (GdkDisplay* display = gdk_display_get_default()) {
    launch =
        GRef<GAppLaunchContext>(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  }
  GErrorOut error;
  // The program started here is the player's, not part of the session: it keeps the player's
  // umask for the files it makes.
  const PlayerUmask players;
  if (!g_app_info_launch_default_for_uri(target.c_str(), launch.get(), error.out())) {
    return fail(std::string("cannot open ") + target + ": " + error.message());
  }
  return {};
}

}  // namespace shell::gtk
