#include "shell/gtk/single_instance/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "shell/event_log.h"
#include "shell/gtk/single_instance/instance_files.h"
#include "shell/gtk/single_instance/launch_socket.h"
#include "shell/launch_record.h"

namespace shell::gtk {

struct SingleInstanceServer::Connection {
  SingleInstanceServer* server = nullptr;
  int fd = -1;
  std::string bytes;
  std::string token;
  unsigned read_source = 0;
  unsigned timeout_source = 0;
};

namespace {

constexpr unsigned CONNECTION_TIMEOUT_S = 10;
constexpr std::size_t MAX_OPEN_CONNECTIONS = 16;
constexpr useconds_t LOCK_RETRY_PAUSE_US = 1000;

std::string errno_text(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

Result<std::unique_ptr<SingleInstanceServer>> SingleInstanceServer::start(
    const std::string& identifier, const std::string& product_name,
    const std::vector<std::string>& args, OnLaunch on_launch, TellNotHandedOver tell) {
  auto paths = instance_paths(identifier);
  if (!paths) return std::unexpected(paths.error());
  const std::string& lock_path = paths->lock;
  const std::string& socket_path = paths->socket;
  const auto address = socket_address(socket_path);
  if (!address) return fail("socket path too long: " + socket_path);

  std::unique_ptr<SingleInstanceServer> server(new SingleInstanceServer());
  server->on_launch_ = std::move(on_launch);
  server->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (server->lock_fd_ < 0) return fail(errno_text("cannot open", lock_path));
  for (bool again = false; ::flock(server->lock_fd_, LOCK_EX | LOCK_NB) != 0; again = true) {
    if (errno != EWOULDBLOCK) return fail(errno_text("cannot lock", lock_path));
    // A launcher peeking at the lock holds it for an instant: a pause, then the hand-over again.
    if (again) ::usleep(LOCK_RETRY_PAUSE_US);
    // Returns only when no running instance holds the lock: then this one takes over.
    hand_over(*paths, args, product_name.c_str(), tell);
  }

  // We hold the lock, so whatever sits at the socket path was left by an instance that is gone.
  ::unlink(socket_path.c_str());
  server->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server->listen_fd_ < 0) return fail(errno_text("cannot create a socket for", socket_path));
  const mode_t old_mask = ::umask(0177);
  const int bound =
      ::bind(server->listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  ::umask(old_mask);
  if (bound != 0) return fail(errno_text("cannot bind", socket_path));
  server->socket_path_ = socket_path;
  if (::listen(server->listen_fd_, 16) != 0)
    return fail(errno_text("cannot listen on", socket_path));
  server->listen_source_ =
      g_unix_fd_add(server->listen_fd_, G_IO_IN, &on_listen_ready, server.get());
  return server;
}

SingleInstanceServer::~SingleInstanceServer() {
  stop();
}

void SingleInstanceServer::stop() {
  if (lock_fd_ < 0) return;  // stopped already, or never started
  const auto step_done = [this] {
    if (between_stop_steps) between_stop_steps();
  };
  // Nothing of ours may touch the socket path once the lock is free: a new instance may have
  // bound its own socket there by then.
  if (listen_source_ != 0) g_source_remove(listen_source_);
  listen_source_ = 0;
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  socket_path_.clear();
  step_done();
  // Their launchers find the lock still held and try again until it is free.
  while (!connections_.empty()) close_connection(connections_.begin()->first);
  step_done();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

gboolean SingleInstanceServer::on_listen_ready(gint /*fd*/, GIOCondition /*condition*/,
                                               gpointer self) {
  static_cast<SingleInstanceServer*>(self)->accept_pending();
  return G_SOURCE_CONTINUE;
}

void SingleInstanceServer::accept_pending() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nothing more waiting
    }
    // Only our own user may hand us a launch; anybody else is ignored without a word.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      log_event("hand-over.refused", {{"reason", "another-user"}});
      ::close(fd);
      continue;
    }
    // A flood of connections (from this same user) must not exhaust the descriptors; a launch
    // beyond the cap is told so, and its launcher tries again shortly.
    if (connections_.size() >= MAX_OPEN_CONNECTIONS) {
      log_event("hand-over.not-taken", {{"reason", "busy"}});
      (void)::send(fd, &LAUNCH_BUSY, 1, MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->server = this;
    connection->fd = fd;
    Connection& ref = *connection;
    connections_.emplace(fd, std::move(connection));
    // The launcher writes its whole record at once, so it is usually all there already; reading
    // it now keeps the records of quick successive launches in their order.
    if (read_from(ref)) continue;
    // GIOCondition is a set of flags, not one enumerator.
    const auto condition =
        static_cast<GIOCondition>(  // NOLINT(clang-analyzer-optin.core.EnumCastOutOfRange)
            G_IO_IN | G_IO_HUP | G_IO_ERR);
    ref.read_source = g_unix_fd_add(fd, condition, &on_connection_ready, &ref);
    ref.timeout_source = g_timeout_add_seconds(CONNECTION_TIMEOUT_S, &on_connection_timeout, &ref);
  }
}

bool SingleInstanceServer::read_from(Connection& connection) {
  switch (read_launch(connection.fd, connection.bytes, connection.token)) {
    case LaunchRead::more_to_come:
      return false;
    case LaunchRead::finished: {
      std::optional<LaunchRecord> record = decode_launch_record(connection.bytes);
      if (!record) {  // unreadable: closed unanswered
        log_event("hand-over.refused", {{"reason", "no-record"}});
        break;
      }
      record->activation_token = std::move(connection.token);
      // Confirmed as soon as it is taken, before it is handled: the launcher ends at once instead
      // of waiting while the window comes forward and the link reaches the page. A launcher that
      // no longer hears it (it gave up waiting on an instance that did not answer, and has told
      // the player so) gets nothing done behind the player's back.
      const bool confirmed = ::send(connection.fd, &LAUNCH_TAKEN, 1, MSG_NOSIGNAL) == 1;
      close_connection(connection.fd);  // `connection` is gone from here on
      if (!confirmed) {
        log_event("hand-over.not-taken", {{"reason", "launcher-gone"}});
        return true;
      }
      if (on_launch_) on_launch_(std::move(*record));
      return true;
    }
    case LaunchRead::failed:  // a read error, or too large: ignored
      log_event("hand-over.refused", {{"reason", "no-record"}});
      break;
  }
  close_connection(connection.fd);
  return true;
}

gboolean SingleInstanceServer::on_connection_ready(gint /*fd*/, GIOCondition /*condition*/,
                                                   gpointer data) {
  auto& connection = *static_cast<Connection*>(data);
  // A finished connection removes this very source as it closes.
  connection.server->read_from(connection);
  return G_SOURCE_CONTINUE;
}

gboolean SingleInstanceServer::on_connection_timeout(gpointer data) {
  auto& connection = *static_cast<Connection*>(data);
  connection.timeout_source = 0;  // this source ends itself by returning G_SOURCE_REMOVE
  connection.server->close_connection(connection.fd);
  return G_SOURCE_REMOVE;
}

void SingleInstanceServer::close_connection(int fd) {
  const auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  std::unique_ptr<Connection> connection = std::move(found->second);
  connections_.erase(found);
  if (connection->read_source != 0) g_source_remove(connection->read_source);
  if (connection->timeout_source != 0) g_source_remove(connection->timeout_source);
  ::close(connection->fd);
}

}  // namespace shell::gtk
