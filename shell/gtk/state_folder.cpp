/*
 * Builds the per-package state folder from $XDG_STATE_HOME, else $HOME/.local/state, and rejects
 * package names that could not name one folder.
 */
#include "shell/gtk/state_folder.h"

namespace shell::gtk {

std::filesystem::path state_folder(std::string_view xdg_state_home, std::string_view home,
                                   std::string_view package) {
  // "." or ".." would name the base or its parent, and "a/b" a nested folder; each of these gives
  // an empty path.
  if (package.empty() || package == "." || package == ".." ||
      package.find('/') != std::string_view::npos) {
    return {};
  }
  if (xdg_state_home.starts_with('/')) return std::filesystem::path(xdg_state_home) / package;
  if (home.starts_with('/')) return std::filesystem::path(home) / ".local/state" / package;
  return {};
}

}  // namespace shell::gtk
