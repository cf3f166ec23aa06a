// The player's clicks in the main window's page, as its document tells them: the tie between the
// player and a download that raises no navigation (an <a download>, a script's blob: or data:
// export). The runtime's DownloadStarting names neither the frame nor a gesture, and the host sees
// no input of the web view's, so the page's document says it.
//
// How the click is tied: a document script of the main frame only (fenced: in a frame it never
// runs) listens, before the page's own listeners, for trusted clicks and Enter or Space keys, and
// posts "kestrova-gesture:<secret>" to the host. The secret is made anew for each run and lives
// only in that fenced script: a frame (an advert) can neither read a document script nor see the
// main frame's events, and events a page's script makes are not trusted. The host then lets the
// next download without a navigation have its save question if it is the page's own and comes
// soon after (DownloadPermits::take_clicked).
#pragma once

#include <string>
#include <string_view>

namespace shell::win32 {

class PageGestures {
 public:
  PageGestures();
  // The script, to run in the main frame's documents only.
  std::string script() const;
  // Whether a page's message is the script's word of a click.
  bool is_gesture(std::string_view message) const {
    return !message_.empty() && message == message_;
  }

 private:
  std::string message_;
};

}  // namespace shell::win32
