// Per-user registration of a link scheme under the XDG directories: a desktop entry that names
// this executable as the handler of x-scheme-handler/<scheme>, and the default in mimeapps.list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/error.h"

namespace shell::gtk {

// One argument of an Exec key as the Desktop Entry format wants it: in double quotes only when it
// holds a reserved character (quoting rules first), then "%%" for a literal percent sign, then the
// string-value escapes.
std::string desktop_exec_argument(std::string_view argument);

struct DesktopEntry {
  std::string name;
  std::string executable;            // absolute path
  std::vector<std::string> schemes;  // x-scheme-handler/<scheme> for each
};
std::string desktop_entry_text(const DesktopEntry& entry);

// The program the Exec key of the desktop entry at `entry_path` runs, as a desktop reads it (the
// string escapes, the quoting and "%%" undone, the first argument); empty when the file cannot be
// read or has no usable Exec.
std::string desktop_entry_program(const std::string& entry_path);

// Whether `program` (a path, or a name looked up on PATH, as a desktop runs it) is the executable
// at `executable`, symbolic links followed.
bool program_is(const std::string& program, const std::string& executable);

// Removes the desktop entry at `entry_path` when it is a plain file whose Exec runs `executable`.
// Anything else there (no file, a link, an entry that runs another program) stays as it is.
Status remove_entry_if_it_runs(const std::string& entry_path, const std::string& executable);

// Sets "x-scheme-handler/<scheme>=<desktop_id>" in [Default Applications]; every other line of
// the existing text stays as it was. The group is added at the end when it is missing.
std::string update_mimeapps(std::string_view existing, std::string_view scheme,
                            std::string_view desktop_id);

// Writes the file through a temporary file in the same folder and a rename.
Status write_file_atomically(const std::string& path, std::string_view contents);

// $XDG_DATA_HOME (default ~/.local/share) and $XDG_CONFIG_HOME (default ~/.config).
std::string xdg_data_home();
std::string xdg_config_home();

}  // namespace shell::gtk
