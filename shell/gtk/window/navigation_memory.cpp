/*
 * Remembers recent navigation actions by address, so that a later step can learn, once, whether
 * the latest action for an address was the player's.
 */
#include "shell/gtk/window/navigation_memory.h"

#include <algorithm>

namespace shell::gtk {

void GestureMemory::remember(std::string_view uri, bool user_gesture) {
  if (recent_.size() == KEPT) recent_.pop_front();
  recent_.emplace_back(std::string(uri), user_gesture);
}

bool GestureMemory::take(std::string_view uri) {
  const auto latest = std::find_if(recent_.rbegin(), recent_.rend(),
                                   [&](const auto& entry) { return entry.first == uri; });
  if (latest == recent_.rend()) return false;
  const bool user_gesture = latest->second;
  // std::next(latest).base() is the forward iterator to the element latest points at, so only the
  // newest match goes and older ones with the same address stay.
  recent_.erase(std::next(latest).base());
  return user_gesture;
}

}  // namespace shell::gtk
