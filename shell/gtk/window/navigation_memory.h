// What WebKitGTK says about a navigation at its action (whether the player asked for it) but no
// longer says later, at its response or its failure, where the main frame's rule runs.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace shell::gtk {

class GestureMemory {
 public:
  // The latest navigation action for the address; the oldest is forgotten beyond a few dozen
  // (the frames of a busy page navigate too).
  void remember(std::string_view uri, bool user_gesture);
  // Whether the latest action for the address was the player's, forgetting it; false when none
  // is known.
  bool take(std::string_view uri);

 private:
  static constexpr std::size_t KEPT = 32;
  std::deque<std::pair<std::string, bool>> recent_;
};

}  // namespace shell::gtk
