#include "shell/fatal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/event_log.h"

#ifdef _MSC_VER
#include <intrin.h>
#endif

namespace shell {
namespace {

// How long a failing start waits for its line to reach the log; the disk may be gone.
constexpr std::chrono::milliseconds FATAL_LOG_PATIENCE{500};

[[noreturn]] void fail_fast() {
#if defined(_WIN32)
  // FAST_FAIL_FATAL_APP_EXIT: Windows ends the process at once with 0xC0000409.
  constexpr unsigned int FAST_FAIL_FATAL_APP_EXIT = 7;
#if defined(_MSC_VER)
  __fastfail(FAST_FAIL_FATAL_APP_EXIT);
#else
  __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT));
  __builtin_unreachable();
#endif
#else
  std::abort();
#endif
}

}  // namespace

void fatal(std::string_view message, std::string_view cause) {
  std::string line;
  line.reserve(message.size() + cause.size() + 3);
  line.append(message).append(": ").append(cause).push_back('\n');
  // One write, so the line is never interleaved with another thread's output.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // A windowed program's standard error goes nowhere: the log is where support finds this line.
  log_event("fatal", {{"message", message}, {"cause", cause}});
  flush_event_log(FATAL_LOG_PATIENCE);
  fail_fast();
}

}  // namespace shell
