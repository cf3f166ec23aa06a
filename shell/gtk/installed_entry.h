// The desktop entry a package installs beside the program, found the way the desktop finds it.
#pragma once

#include <string>
#include <string_view>

namespace shell::gtk {

// Whether the desktop entry `desktop_id`, as the desktop finds it in the data folders, declares
// x-scheme-handler/<scheme> and runs `executable`: the entry of a package that installed this
// very program. False for a build tree, a copied folder, another installed copy, or no entry.
bool entry_runs_for_scheme(const std::string& desktop_id, std::string_view scheme,
                           const std::string& executable);

}  // namespace shell::gtk
