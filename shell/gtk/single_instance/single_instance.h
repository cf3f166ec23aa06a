// One running instance per user: a lock file held with flock, and a Unix socket beside it on which
// later launches hand over their launch record.
#pragma once

#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/error.h"
#include "shell/gtk/single_instance/instance_files.h"

namespace shell::gtk {

class SingleInstanceServer {
 public:
  using OnLaunch = std::function<void(LaunchRecord)>;

  // Holds the lock and listens, or, when another instance holds it, hands `args` and the
  // working directory over to it and ends the process (does not return then; the player is told
  // when it was not handed over). A lock held only for an instant (a launcher peeking) is tried
  // again.
  static Result<std::unique_ptr<SingleInstanceServer>> start(const std::string& identifier,
                                                             const std::string& product_name,
                                                             const std::vector<std::string>& args,
                                                             OnLaunch on_launch,
                                                             TellNotHandedOver tell);
  ~SingleInstanceServer();
  // Stops listening and removes the socket, drops unfinished launches unanswered, and lets go of
  // the lock last: whoever takes the lock then finds the path free for a socket of its own. The
  // dropped launchers try again and, once the lock is free, take over. For when the loop ends;
  // the process is closing.
  void stop();
  // For a test to act in each gap of stop(), as another process could: runs after each step but
  // the last.
  std::function<void()> between_stop_steps;
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  struct Connection;

 private:
  SingleInstanceServer() = default;
  static gboolean on_listen_ready(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_connection_ready(gint fd, GIOCondition condition, gpointer connection);
  static gboolean on_connection_timeout(gpointer connection);
  void accept_pending();
  // True when the connection is finished (record dispatched or dropped) and has been closed.
  bool read_from(Connection& connection);
  void close_connection(int fd);

  OnLaunch on_launch_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned listen_source_ = 0;
  std::string socket_path_;
  std::map<int, std::unique_ptr<Connection>> connections_;
};

}  // namespace shell::gtk
