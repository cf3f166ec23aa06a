// Calling the front's handlers from the engine's C callbacks.
#pragma once

#include <utility>

namespace shell::gtk {

// Nothing may be thrown through the engine, so a handler that throws counts as having answered
// `fallback`.
template <class Call, class Answer>
Answer guarded(Call&& call, Answer fallback) noexcept {
  try {
    return std::forward<Call>(call)();
  } catch (...) {
    return fallback;
  }
}

}  // namespace shell::gtk
