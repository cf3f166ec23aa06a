/*
 * Sorts every address into show, refuse or hand out, each with its own rules for the main frame,
 * inner frames, new windows and popups. The *_outcome functions only classify. The decide_*
 * functions pass the outcome through act, which logs it, opens handed-out addresses externally and
 * returns true only for show. In navigation_outcome the order of checks matters: the exact
 * built-in origin comes before the refusal of its host, and blob ownership is checked before
 * inline schemes are allowed.
 */
#include "policy/navigation.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "policy/open_external.h"
#include "policy/site_urls.h"
#include "shell/event_log.h"
#include "shell/local_page.h"

namespace kestrova {
namespace {

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

bool is_inline_scheme(std::string_view scheme) {
  return scheme == "data" || scheme == "blob" || scheme == "about";
}

bool is_external_scheme(std::string_view scheme) {
  return std::ranges::find(EXTERNAL_SCHEMES, scheme) != EXTERNAL_SCHEMES.end();
}

// Exact origin only; any other address at the same host is caught by names_local_page and refused.
bool is_local_page(const shell::Url& url) {
  return shell::is_at_origin(url, shell::LOCAL_PAGE_ORIGIN);
}

// A blob: address belongs to the origin named in its path, the page that made it. The main window,
// which shows no address, shows one only of an origin it shows itself: a frame of another host
// could otherwise put a page of its own making there with one click inside the frame.
bool is_blob_of_a_shown_origin(const shell::Url& url) {
  const auto maker = shell::Url::parse(url.pathname());
  return maker && (is_local_page(*maker) || is_site_url(*maker) || is_payment_url(*maker));
}

// Plain http, and https on hosts not already shown, go to the system handler, as do the external
// schemes.
bool is_handed_out(const shell::Url& url) {
  return is_web_scheme(url.scheme()) || is_external_scheme(url.scheme());
}

// What the player sees of a navigation that does not show: `what` is "navigation" (the main
// window's) or "popup-navigation".
bool act(std::string_view what, const shell::Url& url, shell::NavigationOutcome outcome) {
  if (outcome == shell::NavigationOutcome::hand_out) {
    shell::log_event(std::string(what) + ".handed-out", {{"to", url}});
    open_external(url.href());
  } else if (outcome == shell::NavigationOutcome::refuse) {
    shell::log_event(std::string(what) + ".refused", {{"to", url}});
  }
  return outcome == shell::NavigationOutcome::show;
}

shell::NewWindowResponse refuse_new_window(const shell::Url& url, std::string_view reason) {
  shell::log_event("new-window.refused", {{"reason", reason}, {"to", url}});
  return shell::NewWindowResponse::deny;
}

}  // namespace

shell::NavigationOutcome navigation_outcome(const shell::Url& url) {
  if (is_local_page(url)) return shell::NavigationOutcome::show;
  if (shell::names_local_page(url)) return shell::NavigationOutcome::refuse;
  if (is_site_url(url) || is_payment_url(url)) return shell::NavigationOutcome::show;
  // This must come before the inline-scheme test below, which would otherwise show every blob
  // address.
  if (url.scheme() == "blob" && !is_blob_of_a_shown_origin(url)) {
    return shell::NavigationOutcome::refuse;
  }
  if (is_inline_scheme(url.scheme())) return shell::NavigationOutcome::show;
  if (is_handed_out(url)) return shell::NavigationOutcome::hand_out;
  return shell::NavigationOutcome::refuse;
}

// The extra reserved slot is for the built-in page's origin. That origin is listed, on its default
// port only, just when its scheme is http or https.
std::vector<shell::WebHost> shown_web_hosts() {
  std::vector<shell::WebHost> hosts;
  hosts.reserve(SITE_HOSTS.size() + PAYMENT_HOSTS.size() + 1);
  for (const std::string_view host : SITE_HOSTS) hosts.push_back({"https", std::string(host)});
  for (const std::string_view host : PAYMENT_HOSTS) hosts.push_back({"https", std::string(host)});
  if (is_web_scheme(shell::LOCAL_PAGE_ORIGIN.scheme)) {
    hosts.push_back({std::string(shell::LOCAL_PAGE_ORIGIN.scheme),
                     std::string(shell::LOCAL_PAGE_ORIGIN.host), /*default_port_only=*/true});
  }
  return hosts;
}

bool decide_navigation(const shell::Url& url) {
  return act("navigation", url, navigation_outcome(url));
}

// No outcome and no act here: a frame never hands an address out and its refusals are not logged.
bool decide_frame_navigation(const shell::Url& url) {
  if (shell::names_local_page(url)) return false;
  return is_web_scheme(url.scheme()) || is_inline_scheme(url.scheme());
}

shell::NewWindowResponse decide_new_window(const shell::Url& url,
                                           const shell::NewWindowFeatures& features) {
  // Tested first, so that a window opened by a script alone never reaches open_external.
  if (!features.user_initiated) return refuse_new_window(url, "not-asked-by-the-player");
  if (shell::names_local_page(url)) return refuse_new_window(url, "built-in-page");
  // The comparison is on the exact text. "about:blank#x" does not match, is not handed out, and is
  // refused with reason "scheme".
  if (is_site_url(url) || is_payment_url(url) || url.href() == "about:blank") {
    shell::log_event("new-window.opened", {{"to", url}});
    return shell::NewWindowResponse::allow;
  }
  // Data, blob, other about addresses and unknown schemes end here; only web and external schemes
  // go on to be handed out.
  if (!is_handed_out(url)) return refuse_new_window(url, "scheme");
  shell::log_event("new-window.handed-out", {{"to", url}});
  open_external(url.href());
  return shell::NewWindowResponse::deny;
}

shell::NavigationOutcome popup_navigation_outcome(const shell::Url& url, bool user_initiated) {
  if (shell::names_local_page(url)) return shell::NavigationOutcome::refuse;
  if (is_web_scheme(url.scheme()) || is_inline_scheme(url.scheme())) {
    return shell::NavigationOutcome::show;
  }
  // An external scheme that the player did not ask for falls through to refuse.
  if (is_external_scheme(url.scheme()) && user_initiated) return shell::NavigationOutcome::hand_out;
  return shell::NavigationOutcome::refuse;
}

bool decide_popup_navigation(const shell::Url& url, bool user_initiated) {
  return act("popup-navigation", url, popup_navigation_outcome(url, user_initiated));
}

}  // namespace kestrova
