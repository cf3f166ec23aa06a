/*
 * Keeps one web view's download grants. saw records addresses from navigations the engine reports
 * and folds later redirect hops into an existing grant by navigation id; take spends a whole grant
 * when any of its addresses is downloaded. A single separate slot holds the last main-frame click,
 * which take_clicked spends on one same-origin download within CLICK_LIFETIME_MS. Addresses are
 * compared by download_key, and at most KEPT grants are held, the oldest dropped first.
 */
#include "shell/download_permits.h"

#include <algorithm>

#include "shell/event_log.h"
#include "shell/page_call_origin.h"
#include "shell/url/url.h"

namespace shell {

bool grants_download(NavigationSeen seen) {
  return seen.main_frame_shown || seen.user_gesture;
}

void log_download(std::string_view fate, std::string_view uri, std::string_view reason) {
  const std::string event = "download." + std::string(fate);
  const std::optional<Url> address = Url::parse(uri);
  // An address that does not parse is left out of the line rather than logged as raw text.
  if (address) {
    log_event(event, {{"address", *address}, {"reason", reason}});
  } else {
    log_event(event, {{"reason", reason}});
  }
}

std::optional<std::string> download_key(std::string_view uri) {
  const std::optional<Url> parsed = Url::parse(uri);
  if (!parsed) return std::nullopt;
  // In a serialised address '#' can only start the fragment.
  const std::string_view href = parsed->href();
  return std::string(href.substr(0, href.find('#')));
}

void DownloadPermits::saw(std::string_view uri, NavigationSeen seen,
                          std::optional<std::uint64_t> navigation) {
  std::optional<std::string> key = download_key(uri);
  if (!key) return;
  if (navigation) {
    // A matching id is checked before grants_download, so a redirect hop carrying no gesture still
    // joins the earlier grant.
    const auto same = std::find_if(granted_.begin(), granted_.end(),
                                   [&](const Grant& g) { return g.navigation == navigation; });
    if (same != granted_.end()) {
      // Hops beyond MAX_HOPS and repeated addresses are dropped silently; the function returns
      // either way, so a hop of a granted navigation never opens a second grant.
      if (same->addresses.size() < MAX_HOPS &&
          std::find(same->addresses.begin(), same->addresses.end(), *key) ==
              same->addresses.end()) {
        same->addresses.push_back(std::move(*key));
      }
      return;
    }
  }
  if (!grants_download(seen)) return;
  // At KEPT (16) grants the oldest is dropped to make room, and its addresses lose their
  // permission.
  if (granted_.size() == KEPT) granted_.pop_front();
  granted_.push_back({navigation, {std::move(*key)}});
}

void DownloadPermits::player_clicked(std::string page_origin, std::uint64_t now) {
  click_ = Click{std::move(page_origin), now};
}

bool DownloadPermits::take_clicked(std::string_view uri, std::uint64_t now) {
  // The now < at test keeps the unsigned subtraction from wrapping; a click at 1000 serves
  // downloads until now reaches 6000, inclusive.
  if (!click_ || now < click_->at || now - click_->at > CLICK_LIFETIME_MS) return false;
  if (click_->page_origin.empty() || click_->page_origin == "null") return false;
  const std::optional<Url> parsed = Url::parse(uri);
  if (!parsed) return false;
  const std::string_view scheme = parsed->scheme();
  // data: addresses count as the page's own; any scheme other than data, blob, http and https
  // stays not own and is refused.
  bool own = scheme == "data";
  if (scheme == "blob") {
    // A blob: address names the origin that made it: the page's own, not a frame's.
    own = page_call_origin(parsed->pathname()).origin == click_->page_origin;
  } else if (scheme == "http" || scheme == "https") {
    own = page_call_origin(parsed->href()).origin == click_->page_origin;
  }
  if (!own) return false;
  // A refused download leaves the click for a later one; only an accepted download spends it.
  click_.reset();
  return true;
}

bool DownloadPermits::take(std::string_view uri) {
  const std::optional<std::string> key = download_key(uri);
  if (!key) return false;
  const auto found = std::find_if(granted_.begin(), granted_.end(), [&](const Grant& g) {
    return std::find(g.addresses.begin(), g.addresses.end(), *key) != g.addresses.end();
  });
  if (found == granted_.end()) return false;
  // Erasing the grant removes all of its hop addresses at once, so a second download of any of
  // them is refused.
  granted_.erase(found);
  return true;
}

}  // namespace shell
