// Which downloads a web view may start: the addresses its navigations were granted as the engine
// told of them. A download needs the main frame's own navigation to an address the rule shows, or
// the player's gesture (in any frame): an advert's frame or a script alone gets none. Each grant
// serves one download. Both backends keep one per web view.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace shell {

// What the engine said of a navigation that may turn into a download.
struct NavigationSeen {
  bool main_frame_shown = false;  // the main frame's own, to an address the rule shows
  bool user_gesture = false;      // the player clicked or typed for it
};

bool grants_download(NavigationSeen seen);

class DownloadPermits {
 public:
  // Grants the address a download when the navigation does (grants_download).
  void saw(std::string_view uri, NavigationSeen seen);
  // Whether the address was granted, using the grant up.
  bool take(std::string_view uri);

 private:
  static constexpr std::size_t KEPT = 16;  // the latest grants; older ones lapse
  std::deque<std::string> granted_;
};

}  // namespace shell
