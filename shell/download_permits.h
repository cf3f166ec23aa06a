// Which downloads a web view may start: the addresses its navigations were granted as the engine
// told of them. A download needs the main frame's own navigation to an address the rule shows, or
// the player's gesture (in any frame): an advert's frame or a script alone gets none. Each grant
// serves one download. Both backends keep one per web view.
//
// Addresses are compared as parsed, without their fragment: the engine may report a download's
// address with or without the fragment the page wrote, and in its own serialisation (percent
// encoding, letter case of the host). A grant follows its navigation through redirects: every hop
// the engine names under the navigation's id joins the grant, and the download may be reported
// under any of them (the first address or the last one: the engine's choice is not documented).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// What the engine said of a navigation that may turn into a download.
struct NavigationSeen {
  bool main_frame_shown = false;  // the main frame's own, to an address the rule shows
  bool user_gesture = false;      // the player clicked or typed for it
};

bool grants_download(NavigationSeen seen);

// The event log's line of a download's fate ("download.<fate>"): refused (no grant), cancelled by
// the player, saved where the player chose, written, failed (with the engine's reason); of its
// address only scheme, host and path.
void log_download(std::string_view fate, std::string_view uri, std::string_view reason = {});

// The form in which addresses are compared: parsed, without fragment; nothing for an address
// that does not parse.
std::optional<std::string> download_key(std::string_view uri);

class DownloadPermits {
 public:
  // Grants the address a download when the navigation does (grants_download). With the
  // navigation's id (Windows), a later hop of a granted navigation joins its grant, whatever
  // this hop alone would say: the player asked for the first one.
  void saw(std::string_view uri, NavigationSeen seen,
           std::optional<std::uint64_t> navigation = std::nullopt);
  // Whether the address was granted, using the grant up (every address of it).
  bool take(std::string_view uri);

  // Downloads that raise no navigation (<a download>, a script's blob: or data: export) are tied
  // to the player's click or key in the main frame's page, told by the page's document at `now`
  // (milliseconds, any steady clock) with the page's origin. One click serves the next such
  // download of the page's own (a blob: the page made, an address of its origin, or data:), if it
  // comes within CLICK_LIFETIME_MS, as a browser's user activation lasts.
  void player_clicked(std::string page_origin, std::uint64_t now);
  bool take_clicked(std::string_view uri, std::uint64_t now);
  static constexpr std::uint64_t CLICK_LIFETIME_MS = 5000;

 private:
  struct Grant {
    std::optional<std::uint64_t> navigation;
    std::vector<std::string> addresses;
  };
  static constexpr std::size_t KEPT = 16;      // the latest grants; older ones lapse
  static constexpr std::size_t MAX_HOPS = 20;  // the engine's own limit of redirects
  std::deque<Grant> granted_;
  struct Click {
    std::string page_origin;
    std::uint64_t at;
  };
  std::optional<Click> click_;
};

}  // namespace shell
