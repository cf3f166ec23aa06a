#include "shell/download_permits.h"

#include <algorithm>

namespace shell {

bool grants_download(NavigationSeen seen) {
  return seen.main_frame_shown || seen.user_gesture;
}

void DownloadPermits::saw(std::string_view uri, NavigationSeen seen) {
  if (!grants_download(seen) || uri.empty()) return;
  if (granted_.size() == KEPT) granted_.pop_front();
  granted_.emplace_back(uri);
}

bool DownloadPermits::take(std::string_view uri) {
  const auto found = std::find(granted_.begin(), granted_.end(), uri);
  if (found == granted_.end()) return false;
  granted_.erase(found);
  return true;
}

}  // namespace shell
