/*
 * Finds the private runtime folder and the two file paths of the single instance. It checks
 * whether another process holds the lock file, and reads this process's arguments. For a second
 * launch, hand_over sends the encoded launch record and the activation token over the Unix socket,
 * retrying for about a second. It then exits in every case.
 */
#include "shell/gtk/instance_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "shell/gtk/launch_socket.h"
#include "shell/launch_record.h"

namespace shell::gtk {

namespace {

// 40 attempts 25 ms apart give the running instance about one second to start listening.
constexpr int HANDOVER_ATTEMPTS = 40;
constexpr useconds_t HANDOVER_PAUSE_US = 25'000;
// A write blocked for 10 seconds fails instead of holding the second launch.
constexpr int HANDOVER_SEND_TIMEOUT_S = 10;

std::string errno_text(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// One attempt: connect to the running instance and give it the whole record and the token.
bool send_record(const sockaddr_un& address, std::string_view record, std::string_view token) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    const timeval timeout{HANDOVER_SEND_TIMEOUT_S, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // Once connected the record is the running instance's: a failed write is not retried, so
    // that no launch is ever handed over twice.
    sent = true;
    write_launch(fd, record, token);
  }
  ::close(fd);
  return sent;
}

// Starts with 256 bytes and doubles the buffer on ERANGE; any other failure returns an empty
// string.
std::string current_dir() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  // Trims the buffer to the terminated path.
  buffer.resize(std::strlen(buffer.data()));
  return buffer;
}

}  // namespace

Result<std::string> runtime_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  // XDG_RUNTIME_DIR is used only if it is absolute and names an existing directory; otherwise the
  // folder /tmp/<identifier>-<uid> is used.
  if (xdg != nullptr && xdg[0] == '/' && ::stat(xdg, &info) == 0 && S_ISDIR(info.st_mode)) {
    return std::string(xdg);
  }
  const uid_t uid = ::geteuid();
  std::string dir = "/tmp/" + identifier + "-" + std::to_string(uid);
  // EEXIST is accepted here because the checks below decide whether an existing name is usable.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno_text("cannot create", dir));
  }
  // Someone else may have made that name first: only a real directory of ours, closed to
  // everybody else, is used.
  if (::lstat(dir.c_str(), &info) != 0) return fail(errno_text("cannot inspect", dir));
  // lstat does not follow links, so a link fails S_ISDIR. 077 masks the group and other bits: mode
  // 0700 passes and 0755 fails.
  if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
    return fail(dir + " is not a private directory of this user");
  }
  return dir;
}

Result<InstancePaths> instance_paths(const std::string& identifier) {
  // The identifier becomes part of file names, so an empty one or one with '/' is refused.
  if (identifier.empty() || identifier.find('/') != std::string::npos) {
    return fail("the identifier '" + identifier + "' cannot name a file");
  }
  auto dir = runtime_dir(identifier);
  if (!dir) return std::unexpected(dir.error());
  InstancePaths paths{*dir + "/" + identifier + "-sim", *dir + "/" + identifier + "-sic"};
  if (!socket_address(paths.socket)) return fail("socket path too long: " + paths.socket);
  return paths;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, which memcpy copies (size + 1). A path as long as
  // the array is therefore refused.
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool another_instance_holds_lock(const InstancePaths& paths) {
  const int fd = ::open(paths.lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Only EWOULDBLOCK counts as held. A missing lock file or any other error reads as no other
  // instance.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // releases the lock if this peek took it
  return held;
}

void hand_over(const std::string& socket_path, const std::vector<std::string>& args) {
  const std::string bytes = encode_launch_record(LaunchRecord{args, current_dir(), {}});
  const std::string token = activation_token_from_environment();
  if (auto address = socket_address(socket_path)) {
    for (int attempt = 0; attempt < HANDOVER_ATTEMPTS; ++attempt) {
      // Stops at the first connect; a connect that never succeeds waits 25 ms and tries again.
      if (send_record(*address, bytes, token)) break;
      ::usleep(HANDOVER_PAUSE_US);
    }
  }
  // Found or not, a second launch ends here, quietly and at once.
  std::fflush(nullptr);
  ::_exit(0);
}

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Splits on NUL bytes: "a\0b\0" gives {"a", "b"}, with no empty last argument. An unreadable
  // file gives no arguments.
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace shell::gtk
