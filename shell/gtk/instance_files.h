// Where the single instance keeps its lock and socket, and the hand-over of a second launch.
// Plain POSIX: the launcher uses it before any toolkit library is loaded.
#pragma once

#include <sys/types.h>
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

// What decides where the lock and the socket live.
struct RuntimeEnvironment {
  std::string xdg_runtime_dir;  // empty when unset
  std::string xdg_state_home;   // empty when unset
  std::string home;
  std::string temp_root = "/tmp";  // $TMPDIR when set
  uid_t uid = 0;

  static RuntimeEnvironment current();
};

// A real directory (not a link) owned by `uid` that nobody else may enter or list.
bool is_private_dir(const std::string& path, uid_t uid);

// The folder for both, the first that is private to this user and short enough for a socket
// address: $XDG_RUNTIME_DIR; <temp folder>/<identifier>-<uid> (made if missing); then
// $XDG_STATE_HOME/<identifier> or ~/.local/state/<identifier> (made if missing, closed to others
// if it is ours). A folder somebody else owns or may enter is never used: another local user
// must not hold the lock or receive the launches (and their login links).
Result<std::string> runtime_dir(const std::string& identifier, const RuntimeEnvironment& env);
Result<InstancePaths> instance_paths(const std::string& identifier);

std::optional<sockaddr_un> socket_address(const std::string& path);

// True when another instance holds the lock right now (a peek: the lock is not kept).
bool another_instance_holds_lock(const InstancePaths& paths);

// The byte with which the running instance confirms that it has taken a launch record.
inline constexpr char LAUNCH_TAKEN = 0x06;

// Gives the running instance the working directory and `args`, and the desktop's activation
// token of this launch, trying up to 40 times 25 ms apart.
// Sends only to a listener of this same user, and a launch counts as handed over only when the
// running instance confirms it. Ends the process with status 0 once handed over, or when nobody
// answers; returns only when the running instance has gone (its lock is free), so that this
// process becomes the running instance.
void hand_over(const InstancePaths& paths, const std::vector<std::string>& args);

// The process's arguments, the program path first, from /proc/self/cmdline.
std::vector<std::string> process_arguments();

}  // namespace shell::gtk
