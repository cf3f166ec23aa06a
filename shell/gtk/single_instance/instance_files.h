// Where the single instance keeps its lock and socket, and the hand-over of a second launch.
// Plain POSIX: the launcher uses it before any toolkit library is loaded.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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

// True when another instance holds the lock right now. A peek: it takes a shared lock for an
// instant, so peeks never disturb each other; an instance that tries to take the lock meanwhile
// finds it busy and tries again.
bool another_instance_holds_lock(const InstancePaths& paths);

// The running instance's one-byte answers to a launch.
inline constexpr char LAUNCH_TAKEN = 0x06;  // the record is taken: the launcher may end
inline constexpr char LAUNCH_BUSY = 0x16;   // too many launches at this instant: try again soon

// How long a launcher keeps trying.
struct HandOverPatience {
  int attempts = 40;  // while the lock is held but nobody takes the connection
  std::chrono::milliseconds pause{25};
  std::chrono::milliseconds busy_for{5000};  // while the running instance answers busy
  std::chrono::milliseconds busy_pause{50};
  // For the running instance to take the record and answer; past it, the launch is not sent again.
  std::chrono::milliseconds answer_within{10000};
};

enum class HandOver {
  taken,           // the running instance confirmed the record
  unanswered,      // sent, but no answer in time: never sent twice (the instance drops a record
                   // whose answer it cannot give)
  no_instance,     // nobody holds the lock any more: this process may become the running one
  nobody_listens,  // the lock stayed held, but no listener took the record
  busy,            // the running instance stayed busy through the patience
  too_large,       // larger than any running instance reads
};

// Gives the running instance `record` and the activation token beside it. Sends only to a
// listener of this same user, and counts as taken only when the running instance confirms it.
HandOver deliver_launch(const InstancePaths& paths, std::string_view record, std::string_view token,
                        const HandOverPatience& patience = {});

// Tells the player, in one line, that this launch was not handed over (the product's name heads
// the line).
using TellNotHandedOver = void (*)(const char* product_name);

// Hands the working directory, `args` and the desktop's activation token of this launch to the
// running instance (deliver_launch). Ends the process with status 0 once handed over. When the
// running instance did not take it (it stayed busy, did not answer, nobody listened, or the
// record was too large) the player is told through `tell` (a launch that a browser made for a
// login link has nobody reading its standard error) and the process ends with
// LAUNCH_NOT_HANDED_OVER_STATUS: a link is never lost without a word. Returns only when the
// running instance has gone (its lock is free), so that this process becomes the running
// instance.
void hand_over(const InstancePaths& paths, const std::vector<std::string>& args,
               const char* product_name, TellNotHandedOver tell);

// The process's arguments, the program path first, from /proc/self/cmdline.
std::vector<std::string> process_arguments();

}  // namespace shell::gtk
