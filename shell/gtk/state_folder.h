// Where the client keeps its own files on Linux (the event log, the window's place), as the XDG
// base directory rules say for state that should outlive a restart but is no document of the
// player's: $XDG_STATE_HOME/<package>, else ~/.local/state/<package>.
#pragma once

#include <filesystem>
#include <string_view>

namespace shell::gtk {

// A relative $XDG_STATE_HOME is ignored, as the rules ask. Empty when neither it nor $HOME is an
// absolute path, or when the package name cannot name a folder.
std::filesystem::path state_folder(std::string_view xdg_state_home, std::string_view home,
                                   std::string_view package);

}  // namespace shell::gtk
