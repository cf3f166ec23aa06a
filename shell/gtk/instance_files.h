// Where the single instance keeps its lock and socket, and the hand-over of a second launch.
// Plain POSIX: the launcher uses it before any toolkit library is loaded.
#pragma once

#include <sys/un.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/error.h"

namespace shell::gtk {

struct InstancePaths {
  std::string lock;    // <identifier>-sim, held with flock by the running instance
  std::string socket;  // <identifier>-sic, on which it listens
};

// The folder for both: $XDG_RUNTIME_DIR, or a private folder of ours under /tmp that must be a
// real directory owned by us with no access for others.
Result<std::string> runtime_dir(const std::string& identifier);
Result<InstancePaths> instance_paths(const std::string& identifier);

std::optional<sockaddr_un> socket_address(const std::string& path);

// True when another instance holds the lock right now (a peek: the lock is not kept).
bool another_instance_holds_lock(const InstancePaths& paths);

// Gives the running instance the working directory and `args`, and the desktop's activation
// token of this launch, trying up to 40 times 25 ms apart, then ends the process with status 0
// whether or not it was found.
[[noreturn]] void hand_over(const std::string& socket_path, const std::vector<std::string>& args);

// The process's arguments, the program path first, from /proc/self/cmdline.
std::vector<std::string> process_arguments();

}  // namespace shell::gtk
