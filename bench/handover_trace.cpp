// Preloaded into the program by bench/handover_bench.py: stamps the steps of a hand-over on the
// instance socket (a path ending in "-sic") with CLOCK_MONOTONIC, the clock the benchmark's own
// time.monotonic() reads, and appends one line per step to $KESTROVA_HANDOVER_TRACE:
//   <pid> <step> <seconds>
// Launcher steps: loaded (before main), connect, connected, sending, sent (its half shut), answer
// (the confirmation read), exit. Running instance steps: accepted, read (the record's end),
// answered (a one-byte answer sent), evaluate (a script handed to the web view, such as the link's
// delivery). Only descriptors of that socket are stamped; every call is
// passed on unchanged. Never linked into the program; a benchmark tool only.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int trace_fd = -1;
std::atomic<int> listen_fd{-1};
std::atomic<int> launch_fd{-1};          // the launcher's connection
std::atomic<int> accepted_fd{-1};        // the instance's newest accepted connection
std::atomic<bool> launcher_sent{false};  // "sending" once per launch

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void stamp(const char* step) {
  if (trace_fd < 0) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char line[96];
  const int n = std::snprintf(line, sizeof(line), "%d %s %ld.%09ld\n", static_cast<int>(::getpid()),
                              step, static_cast<long>(now.tv_sec), now.tv_nsec);
  if (n > 0) (void)!::write(trace_fd, line, static_cast<std::size_t>(n));
}

bool is_instance_socket(const sockaddr* address, socklen_t length) {
  if (address == nullptr || address->sa_family != AF_UNIX) return false;
  const auto* unix_address = reinterpret_cast<const sockaddr_un*>(address);
  const std::size_t path_length = ::strnlen(
      unix_address->sun_path, std::min<std::size_t>(sizeof(unix_address->sun_path),
                                                    length - offsetof(sockaddr_un, sun_path)));
  return path_length > 4 && std::memcmp(unix_address->sun_path + path_length - 4, "-sic", 4) == 0;
}

__attribute__((constructor)) void open_trace() {
  const char* path = std::getenv("KESTROVA_HANDOVER_TRACE");
  if (path != nullptr) trace_fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  stamp("loaded");
  // The engine's helper processes are not traced.
  ::unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" {

int connect(int fd, const sockaddr* address, socklen_t length) {
  static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  const bool ours = is_instance_socket(address, length);
  if (ours) stamp("connect");
  const int result = real(fd, address, length);
  if (ours && result == 0) {
    launch_fd = fd;
    launcher_sent = false;
    stamp("connected");
  }
  return result;
}

int bind(int fd, const sockaddr* address, socklen_t length) {
  static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("bind");
  const int result = real(fd, address, length);
  if (result == 0 && is_instance_socket(address, length)) listen_fd = fd;
  return result;
}

int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
  static const auto real = next<int (*)(int, sockaddr*, socklen_t*, int)>("accept4");
  const int result = real(fd, address, length, flags);
  if (result >= 0 && fd == listen_fd) {
    accepted_fd = result;
    stamp("accepted");
  }
  return result;
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  static const auto real = next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
  if (fd == launch_fd && !launcher_sent.exchange(true)) stamp("sending");
  return real(fd, message, flags);
}

ssize_t send(int fd, const void* bytes, std::size_t size, int flags) {
  static const auto real = next<ssize_t (*)(int, const void*, std::size_t, int)>("send");
  if (fd == launch_fd && !launcher_sent.exchange(true)) stamp("sending");
  const ssize_t result = real(fd, bytes, size, flags);
  if (fd == accepted_fd && size == 1 && result == 1) stamp("answered");
  return result;
}

int shutdown(int fd, int how) {
  static const auto real = next<int (*)(int, int)>("shutdown");
  const int result = real(fd, how);
  if (fd == launch_fd) stamp("sent");
  return result;
}

ssize_t recv(int fd, void* bytes, std::size_t size, int flags) {
  static const auto real = next<ssize_t (*)(int, void*, std::size_t, int)>("recv");
  const ssize_t result = real(fd, bytes, size, flags);
  if (fd == launch_fd && result == 1) stamp("answer");
  return result;
}

ssize_t recvmsg(int fd, msghdr* message, int flags) {
  static const auto real = next<ssize_t (*)(int, msghdr*, int)>("recvmsg");
  const ssize_t result = real(fd, message, flags);
  if (fd == accepted_fd && result == 0) stamp("read");
  return result;
}

// The engine's entry point. The module that calls it is opened with RTLD_LOCAL, so its copy is
// not in the global scope: it is taken from the engine's library, which the module has loaded.
void webkit_web_view_evaluate_javascript(void* view, const char* script, long length,
                                         const char* world, const char* source, void* cancellable,
                                         void* callback, void* data) {
  using Evaluate =
      void (*)(void*, const char*, long, const char*, const char*, void*, void*, void*);
  static const auto real = reinterpret_cast<Evaluate>(
      ::dlsym(::dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD),
              "webkit_web_view_evaluate_javascript"));
  stamp("evaluate");
  real(view, script, length, world, source, cancellable, callback, data);
}

[[noreturn]] void _exit(int status) {
  static const auto real = next<void (*)(int)>("_exit");
  stamp("exit");
  real(status);
  __builtin_unreachable();
}

}  // extern "C"
