#include "shell/gtk/single_instance/instance_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shell/gtk/single_instance/launch_socket.h"
#include "shell/launch_record.h"

namespace shell::gtk {

namespace {

// The listener belongs to this user: a socket bound by anybody else never sees a launch record.
bool listener_is_ours(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

enum class Attempt {
  taken,        // the running instance confirmed the record
  busy,         // it answered that it has too many launches at this instant
  unanswered,   // connected and sent, but no answer came in time
  dropped,      // connected, but the connection closed without an answer
  no_listener,  // nobody of ours to connect to
};

Attempt answer_of(int fd) {
  char answer = 0;
  ssize_t n = 0;
  do {
    n = ::recv(fd, &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && answer == LAUNCH_TAKEN) return Attempt::taken;
  if (n == 1 && answer == LAUNCH_BUSY) return Attempt::busy;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Attempt::unanswered;
  return Attempt::dropped;
}

// One attempt: connect to the running instance, give it the whole record and the token, and
// wait for its answer.
Attempt send_record(const sockaddr_un& address, std::string_view record, std::string_view token,
                    std::chrono::milliseconds answer_within) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Attempt::no_listener;
  Attempt outcome = Attempt::no_listener;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      listener_is_ours(fd)) {
    // The answer's time-out also bounds a send to an instance that reads nothing.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(answer_within);
    const timeval timeout{
        static_cast<time_t>(seconds.count()),
        static_cast<suseconds_t>(std::chrono::microseconds(answer_within - seconds).count())};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (write_launch(fd, record, token)) {
      outcome = answer_of(fd);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      outcome = Attempt::unanswered;  // an instance that reads nothing; part of it went through
    } else {
      // A busy instance may answer and close before the record is through: its answer is read
      // all the same (it is there already, or the connection is closed).
      outcome = answer_of(fd);
      if (outcome == Attempt::unanswered) outcome = Attempt::dropped;
    }
  }
  ::close(fd);
  return outcome;
}

void pause_for(std::chrono::milliseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  timespec rest{static_cast<time_t>(seconds.count()),
                static_cast<long>(std::chrono::nanoseconds(time - seconds).count())};
  while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

// Makes the folder (the last level private) and its parents, as far as they are missing.
bool make_dirs(const std::string& path) {
  std::size_t at = 1;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    const std::string part = path.substr(0, at);
    const mode_t mode = at == std::string::npos ? 0700 : 0755;
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool fits_socket(const std::string& dir, const std::string& identifier) {
  return socket_address(dir + "/" + identifier + "-sic").has_value();
}

std::string current_dir() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.data()));
  return buffer;
}

}  // namespace

RuntimeEnvironment RuntimeEnvironment::current() {
  RuntimeEnvironment env;
  const auto text = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  env.xdg_runtime_dir = text("XDG_RUNTIME_DIR");
  env.xdg_state_home = text("XDG_STATE_HOME");
  env.home = text("HOME");
  if (const std::string temp = text("TMPDIR"); !temp.empty() && temp.front() == '/') {
    env.temp_root = temp;
  }
  env.uid = ::geteuid();
  return env;
}

bool is_private_dir(const std::string& path, uid_t uid) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & 077) == 0;
}

Result<std::string> runtime_dir(const std::string& identifier, const RuntimeEnvironment& env) {
  // The session's own folder, when it is really this user's and closed to everybody else.
  const std::string& xdg = env.xdg_runtime_dir;
  if (!xdg.empty() && xdg.front() == '/' && is_private_dir(xdg, env.uid) &&
      fits_socket(xdg, identifier)) {
    return xdg;
  }
  // A folder of ours in the temporary folder; somebody may have made that name first.
  std::string temp = env.temp_root + "/" + identifier + "-" + std::to_string(env.uid);
  if ((::mkdir(temp.c_str(), 0700) == 0 || errno == EEXIST) && is_private_dir(temp, env.uid) &&
      fits_socket(temp, identifier)) {
    return temp;
  }
  // A folder among the user's own files.
  std::string state = env.xdg_state_home;
  if (state.empty() || state.front() != '/') {
    if (env.home.empty() || env.home.front() != '/') {
      return fail("no private folder for the single-instance lock: " + temp + " is not ours");
    }
    state = env.home + "/.local/state";
  }
  std::string own = state + "/" + identifier;
  if (make_dirs(own)) {
    struct stat info {};
    // Ours but open to others (made by an older version, or by hand): closed first.
    if (::lstat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == env.uid &&
        (info.st_mode & 077) != 0) {
      ::chmod(own.c_str(), 0700);
    }
  }
  if (is_private_dir(own, env.uid) && fits_socket(own, identifier)) return own;
  return fail("no private folder for the single-instance lock: tried " + temp + " and " + own);
}

Result<InstancePaths> instance_paths(const std::string& identifier) {
  if (identifier.empty() || identifier.find('/') != std::string::npos) {
    return fail("the identifier '" + identifier + "' cannot name a file");
  }
  auto dir = runtime_dir(identifier, RuntimeEnvironment::current());
  if (!dir) return std::unexpected(dir.error());
  return InstancePaths{*dir + "/" + identifier + "-sim", *dir + "/" + identifier + "-sic"};
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool another_instance_holds_lock(const InstancePaths& paths) {
  const int fd = ::open(paths.lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // releases the lock if this peek took it
  return held;
}

HandOver deliver_launch(const InstancePaths& paths, std::string_view record, std::string_view token,
                        const HandOverPatience& patience) {
  if (record.size() > MAX_LAUNCH_RECORD_BYTES) return HandOver::too_large;
  const auto address = socket_address(paths.socket);
  if (!address) return HandOver::nobody_listens;
  const auto busy_until = std::chrono::steady_clock::now() + patience.busy_for;
  int failed = 0;
  for (;;) {
    switch (send_record(*address, record, token, patience.answer_within)) {
      case Attempt::taken:
        return HandOver::taken;
      case Attempt::unanswered:
        return HandOver::unanswered;
      case Attempt::busy:
        if (std::chrono::steady_clock::now() >= busy_until) return HandOver::busy;
        pause_for(patience.busy_pause);
        continue;
      case Attempt::dropped:
      case Attempt::no_listener:
        // Nobody took it. An instance that is closing stops listening first and lets go of its
        // lock last: once the lock is free, this process becomes the running instance instead
        // of losing the launch.
        if (!another_instance_holds_lock(paths)) return HandOver::no_instance;
        if (++failed >= patience.attempts) return HandOver::nobody_listens;
        pause_for(patience.pause);
        continue;
    }
  }
}

void hand_over(const InstancePaths& paths, const std::vector<std::string>& args,
               const char* product_name, TellNotHandedOver tell) {
  const std::string record = encode_launch_record(LaunchRecord{args, current_dir(), {}});
  switch (deliver_launch(paths, record, activation_token_from_environment())) {
    case HandOver::no_instance:
      return;
    case HandOver::taken:
      // A second launch ends here, quietly and at once.
      std::fflush(nullptr);
      ::_exit(0);
    case HandOver::busy:
    case HandOver::unanswered:
    case HandOver::nobody_listens:
    case HandOver::too_large:
      break;
  }
  tell(product_name);
  std::fflush(nullptr);
  ::_exit(LAUNCH_NOT_HANDED_OVER_STATUS);
}

std::vector<std::string> process_arguments() {
  // Plain reads: a file stream would set up the C++ locale machinery, a good share of what a
  // second launch costs before it hands over.
  std::string bytes;
  const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::array<char, 4096> chunk{};
    for (;;) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return args;
}

}  // namespace shell::gtk
