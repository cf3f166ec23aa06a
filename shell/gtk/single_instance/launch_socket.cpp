#include "shell/gtk/single_instance/launch_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/launch_record.h"

namespace shell::gtk {

namespace {

// Both ends of a pipe, closed on every path.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The first byte of the record, with the read end of a pipe that holds the token.
bool send_first_byte_with_token(int fd, char first, std::string_view token) {
  Pipe pipe;
  if (pipe.read_end < 0) return false;
  // A token is far smaller than a pipe's buffer, so this write never waits for a reader.
  if (::write(pipe.write_end, token.data(), token.size()) != static_cast<ssize_t>(token.size())) {
    return false;
  }
  ::close(pipe.write_end);
  pipe.write_end = -1;

  iovec part{&first, 1};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &pipe.read_end, sizeof(int));
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// The token from a pipe the peer passed: only a pipe, read without waiting, up to the limit.
std::string token_from(int pipe_fd) {
  struct stat info {};
  std::string token;
  if (::fstat(pipe_fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
    const int flags = ::fcntl(pipe_fd, F_GETFL);
    if (flags >= 0) ::fcntl(pipe_fd, F_SETFL, flags | O_NONBLOCK);
    std::array<char, MAX_ACTIVATION_TOKEN_BYTES + 1> buffer{};
    std::size_t length = 0;
    for (;;) {
      const ssize_t n = ::read(pipe_fd, buffer.data() + length, buffer.size() - length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      length += static_cast<std::size_t>(n);
      if (length == buffer.size()) break;
    }
    token.assign(buffer.data(), length);
  }
  ::close(pipe_fd);
  return is_valid_activation_token(token) ? token : std::string();
}

// Takes every descriptor of the message: the first pipe's token is kept, the rest are closed.
void take_descriptors(msghdr& message, std::string& token) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (token.empty()) {
        token = token_from(fd);
      } else {
        ::close(fd);
      }
    }
  }
}

}  // namespace

bool write_launch(int fd, std::string_view record, std::string_view token) {
  if (!token.empty() && is_valid_activation_token(token) && !record.empty()) {
    if (!send_first_byte_with_token(fd, record.front(), token)) return false;
    record.remove_prefix(1);
  }
  if (!send_all(fd, record)) return false;
  ::shutdown(fd, SHUT_WR);
  return true;
}

LaunchRead read_launch(int fd, std::string& record, std::string& token) {
  std::array<char, 16384> chunk{};
  // Room for a few descriptors, so that a peer sending more than one cannot make us miss ours.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
  for (;;) {
    iovec part{chunk.data(), chunk.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return LaunchRead::more_to_come;
    if (n < 0) return LaunchRead::failed;
    take_descriptors(message, token);
    if (n == 0) return LaunchRead::finished;
    record.append(chunk.data(), static_cast<std::size_t>(n));
    if (record.size() > MAX_LAUNCH_RECORD_BYTES) return LaunchRead::failed;
  }
}

std::string activation_token_from_environment() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && is_valid_activation_token(value)) return value;
  }
  return "";
}

}  // namespace shell::gtk
