/*
 * Keeps one running instance per user and identifier. SingleInstanceServer::start takes an
 * exclusive flock on a "-sim" file in a private runtime folder. The process that wins listens on a
 * "-sic" Unix socket in the same folder; a process that finds the lock held sends its arguments
 * and working directory as an encoded LaunchRecord to that socket and exits. The server accepts
 * connections on the GLib main loop, keeps each in connections_ keyed by fd, reads until end of
 * stream, and passes the decoded record to on_launch_. End of stream, an oversized record, a read
 * error or the timeout closes a connection through close_connection.
 */
#include "shell/gtk/single_instance.h"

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

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/launch_record.h"

namespace shell::gtk {

// Owned by connections_. read_source and timeout_source are GLib source ids, 0 when none is
// attached, and each of them gets this object's address as its data until close_connection removes
// it.
struct SingleInstanceServer::Connection {
  SingleInstanceServer* server = nullptr;
  int fd = -1;
  std::string bytes;
  unsigned read_source = 0;
  unsigned timeout_source = 0;
};

namespace {

// 40 attempts 25 ms apart give an instance that has just taken the lock about one second to get
// its socket listening.
constexpr int HANDOVER_ATTEMPTS = 40;
constexpr useconds_t HANDOVER_PAUSE_US = 25'000;
constexpr int HANDOVER_SEND_TIMEOUT_S = 10;
constexpr unsigned CONNECTION_TIMEOUT_S = 10;

std::string errno_text(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The path plus its terminating NUL must fit in sun_path; a longer path gives nullopt rather than
// a cut name.
std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a peer that has closed return EPIPE instead of raising SIGPIPE in the
    // launcher.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send that returns 0 counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One attempt: connect to the running instance and give it the whole record.
bool send_record(const sockaddr_un& address, std::string_view record) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  // A refused connect, for example before the socket is listening, returns false, and hand_over
  // tries again.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    const timeval timeout{HANDOVER_SEND_TIMEOUT_S, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // Once connected the record is the running instance's: a failed write is not retried, so
    // that no launch is ever handed over twice.
    sent = true;
    // Shutting down the write side gives the server its end of stream, which is what makes
    // read_from decode the record.
    if (write_all(fd, record)) ::shutdown(fd, SHUT_WR);
  }
  ::close(fd);
  return sent;
}

// Never returns: it exits with status 0 whether the record got through or not. _exit skips
// destructors and atexit handlers, which is why stdio buffers are flushed first.
[[noreturn]] void hand_over(const std::string& socket_path, const std::vector<std::string>& args) {
  LaunchRecord record;
  record.args = args;
  GCharPtr cwd(g_get_current_dir());
  // When the current folder cannot be read, the record carries an empty working directory.
  record.working_directory = cwd ? cwd.get() : "";
  const std::string bytes = encode_launch_record(record);
  // A socket path too long for sun_path means no attempt at all; the process still exits.
  if (auto address = socket_address(socket_path)) {
    for (int attempt = 0; attempt < HANDOVER_ATTEMPTS; ++attempt) {
      if (send_record(*address, bytes)) break;
      ::usleep(HANDOVER_PAUSE_US);
    }
  }
  // Found or not, a second launch ends here, quietly and at once.
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

Result<std::string> runtime_dir(const std::string& identifier) {
  const char* xdg = g_getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  // XDG_RUNTIME_DIR is used only when it is absolute and names an existing directory.
  if (xdg != nullptr && xdg[0] == '/' && ::stat(xdg, &info) == 0 && S_ISDIR(info.st_mode)) {
    return std::string(xdg);
  }
  const uid_t uid = ::geteuid();
  // Example: identifier "foo" and uid 1000 give /tmp/foo-1000.
  const std::string dir = "/tmp/" + identifier + "-" + std::to_string(uid);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(errno_text("cannot create", dir));
  // Someone else may have made that name first: only a real directory of ours, closed to
  // everybody else, is used.
  if (::lstat(dir.c_str(), &info) != 0) return fail(errno_text("cannot inspect", dir));
  // lstat does not follow links, so a link planted at that name fails S_ISDIR.
  if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
    return fail(dir + " is not a private directory of this user");
  }
  return dir;
}

bool another_instance_holds_lock(const std::string& identifier) {
  // An empty identifier, or one holding '/', which would lead outside the folder, is reported as
  // no instance.
  if (identifier.empty() || identifier.find('/') != std::string::npos) return false;
  auto dir = runtime_dir(identifier);
  if (!dir) return false;
  const std::string lock_path = *dir + "/" + identifier + "-sim";
  // No O_CREAT: a peek never creates the lock file, and O_NOFOLLOW refuses a link at that name.
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Only EWOULDBLOCK means someone else holds it; any other error counts as not held.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // releases the lock if this peek took it
  return held;
}

Result<std::unique_ptr<SingleInstanceServer>> SingleInstanceServer::start(
    const std::string& identifier, const std::vector<std::string>& args, OnLaunch on_launch) {
  if (identifier.empty() || identifier.find('/') != std::string::npos) {
    return fail("the identifier '" + identifier + "' cannot name a file");
  }
  auto dir = runtime_dir(identifier);
  if (!dir) return std::unexpected(dir.error());
  const std::string lock_path = *dir + "/" + identifier + "-sim";
  const std::string socket_path = *dir + "/" + identifier + "-sic";
  const auto address = socket_address(socket_path);
  if (!address) return fail("socket path too long: " + socket_path);

  std::unique_ptr<SingleInstanceServer> server(new SingleInstanceServer());
  server->on_launch_ = std::move(on_launch);
  // The lock file is made 0600, and a link at that name is refused.
  server->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (server->lock_fd_ < 0) return fail(errno_text("cannot open", lock_path));
  if (::flock(server->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // hand_over does not return, so the next line runs only for other flock errors.
    if (errno == EWOULDBLOCK) hand_over(socket_path, args);
    return fail(errno_text("cannot lock", lock_path));
  }

  // We hold the lock, so whatever sits at the socket path was left by an instance that is gone.
  ::unlink(socket_path.c_str());
  // Nonblocking, so accept_pending can accept until EAGAIN without stopping the main loop.
  server->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server->listen_fd_ < 0) return fail(errno_text("cannot create a socket for", socket_path));
  // bind creates the socket file under the umask: 0777 & ~0177 gives 0600, so only this user can
  // connect. The old umask is restored right after.
  const mode_t old_mask = ::umask(0177);
  const int bound =
      ::bind(server->listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  ::umask(old_mask);
  if (bound != 0) return fail(errno_text("cannot bind", socket_path));
  // Set only after a successful bind, so the destructor unlinks only a socket this instance made.
  server->socket_path_ = socket_path;
  if (::listen(server->listen_fd_, 16) != 0)
    return fail(errno_text("cannot listen on", socket_path));
  // The raw pointer stays valid because the destructor removes this source.
  server->listen_source_ =
      g_unix_fd_add(server->listen_fd_, G_IO_IN, &on_listen_ready, server.get());
  return server;
}

// Connections go first, then the listener and the socket file; the lock file is closed last, which
// releases the lock.
SingleInstanceServer::~SingleInstanceServer() {
  while (!connections_.empty()) close_connection(connections_.begin()->first);
  if (listen_source_ != 0) g_source_remove(listen_source_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

gboolean SingleInstanceServer::on_listen_ready(gint /*fd*/, GIOCondition /*condition*/,
                                               gpointer self) {
  static_cast<SingleInstanceServer*>(self)->accept_pending();
  return G_SOURCE_CONTINUE;
}

void SingleInstanceServer::accept_pending() {
  for (;;) {
    // Accepted sockets are nonblocking too, so read_from can read until EAGAIN.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nothing more waiting
    }
    // Only our own user may hand us a launch; anybody else is ignored without a word.
    ucred peer{};
    socklen_t length = sizeof(peer);
    // SO_PEERCRED reports the uid of the process that connected.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->server = this;
    connection->fd = fd;
    // The map owns the Connection and moving the unique_ptr does not move it, so ref stays valid
    // until close_connection.
    Connection& ref = *connection;
    connections_.emplace(fd, std::move(connection));
    // The launcher writes its whole record at once, so it is usually all there already; reading
    // it now keeps the records of quick successive launches in their order.
    if (read_from(ref)) continue;
    // HUP and ERR also wake the source, so a peer that closes is seen at once.
    ref.read_source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                    &on_connection_ready, &ref);
    ref.timeout_source = g_timeout_add_seconds(CONNECTION_TIMEOUT_S, &on_connection_timeout, &ref);
  }
}

// Returns true once the connection has been closed and destroyed, and false while it waits for
// more data.
bool SingleInstanceServer::read_from(Connection& connection) {
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(connection.fd, chunk, sizeof(chunk));
    if (n > 0) {
      connection.bytes.append(chunk, static_cast<std::size_t>(n));
      // An oversized record is closed without being decoded.
      if (connection.bytes.size() > MAX_LAUNCH_RECORD_BYTES) break;  // too large: ignored
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n == 0) {
      std::optional<LaunchRecord> record = decode_launch_record(connection.bytes);
      // The record is decoded before close_connection destroys the bytes it came from; a record
      // that does not decode is dropped.
      close_connection(connection.fd);
      if (record && on_launch_) on_launch_(std::move(*record));
      return true;
    }
    break;  // a read error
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
  // Zeroed so that close_connection does not remove this source again; returning G_SOURCE_REMOVE
  // already ends it.
  connection.timeout_source = 0;  // this source ends itself by returning G_SOURCE_REMOVE
  connection.server->close_connection(connection.fd);
  return G_SOURCE_REMOVE;
}

void SingleInstanceServer::close_connection(int fd) {
  const auto found = connections_.find(fd);
  // An fd no longer in the map is ignored, so a second close of the same connection does nothing.
  if (found == connections_.end()) return;
  // Taken out of the map before its sources are removed; the Connection itself is destroyed when
  // this function returns.
  std::unique_ptr<Connection> connection = std::move(found->second);
  connections_.erase(found);
  if (connection->read_source != 0) g_source_remove(connection->read_source);
  if (connection->timeout_source != 0) g_source_remove(connection->timeout_source);
  ::close(connection->fd);
}

}  // namespace shell::gtk
