// Accepted call-back links waiting for a site page, and the page-load hook that delivers them.
#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {

// Links waiting at once. A login code is short-lived and a player retries with a fresh one, so the
// newest are the ones worth keeping: beyond this, the oldest waiting link makes room. This bounds
// what a flood of launches can pile up while no site page shows (16 x MAX_LINK_LEN = 64 KiB).
inline constexpr std::size_t MAX_PENDING_LINKS = 16;

// One per program, held as the shell's shared state. The lock is the only lock of the program:
// it is held for one append or one take-all, never while the shell is asked anything. An
// exception escaping while it is held poisons it for the rest of the run, which freezes the
// queue: appends then discard, take-all yields nothing and leaves the list where it is.
class PendingLinks {
 public:
  // Adds the link at the end; when MAX_PENDING_LINKS are waiting already, the oldest is dropped.
  void append(std::string link);
  std::vector<std::string> take_all();

  // Runs f(list) under the lock; false, without running f, when the lock is poisoned.
  template <class F>
  bool with_list(F&& f) {
    const std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    const PoisonOnUnwind guard(poisoned_);
    std::forward<F>(f)(links_);
    return true;
  }

  // A copy of the list, read even through a poisoned lock; for inspection only.
  std::vector<std::string> snapshot() const;
  bool poisoned() const;

 private:
  // Marks the lock poisoned when it is destroyed by an exception unwinding past it.
  struct PoisonOnUnwind {
    explicit PoisonOnUnwind(bool& flag) : poisoned(flag) {}
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > uncaught) poisoned = true;
    }
    bool& poisoned;
    int uncaught = std::uncaught_exceptions();
  };

  mutable std::mutex mutex_;
  std::vector<std::string> links_;
  bool poisoned_ = false;
};

// Page-load hook of the main window: on a finished load of a site page, every queued link gets
// an evaluation request of its own, in queue order. A refused request loses only that link.
void flush_pending_links(const shell::WebviewWindow& webview, const shell::Url& url,
                         shell::PageLoadEvent event);

}  // namespace kestrova
