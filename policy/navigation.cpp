#include "policy/navigation.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "policy/open_external.h"
#include "policy/site_urls.h"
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

bool is_local_page(const shell::Url& url) {
  return url.scheme() == shell::LOCAL_PAGE_SCHEME ||
         (is_web_scheme(url.scheme()) && url.has_host() &&
          url.hostname() == shell::LOCAL_PAGE_HOST);
}

bool is_handed_out(const shell::Url& url) {
  return is_web_scheme(url.scheme()) || is_external_scheme(url.scheme());
}

}  // namespace

shell::NavigationOutcome navigation_outcome(const shell::Url& url) {
  if (is_site_url(url) || is_local_page(url) || is_payment_url(url)) {
    return shell::NavigationOutcome::show;
  }
  if (is_inline_scheme(url.scheme())) return shell::NavigationOutcome::show;
  if (is_handed_out(url)) return shell::NavigationOutcome::hand_out;
  return shell::NavigationOutcome::refuse;
}

std::vector<shell::WebHost> shown_web_hosts() {
  std::vector<shell::WebHost> hosts;
  hosts.reserve(SITE_HOSTS.size() + PAYMENT_HOSTS.size() + 2);
  for (const std::string_view host : SITE_HOSTS) hosts.push_back({"https", std::string(host)});
  for (const std::string_view host : PAYMENT_HOSTS) hosts.push_back({"https", std::string(host)});
  for (const std::string_view scheme : {"https", "http"}) {
    hosts.push_back({std::string(scheme), std::string(shell::LOCAL_PAGE_HOST)});
  }
  return hosts;
}

bool decide_navigation(const shell::Url& url) {
  const shell::NavigationOutcome outcome = navigation_outcome(url);
  if (outcome == shell::NavigationOutcome::hand_out) open_external(url.href());
  return outcome == shell::NavigationOutcome::show;
}

bool decide_frame_navigation(const shell::Url& url) {
  return is_web_scheme(url.scheme()) || is_inline_scheme(url.scheme());
}

shell::NewWindowResponse decide_new_window(const shell::Url& url,
                                           const shell::NewWindowFeatures& features) {
  if (is_site_url(url) || is_payment_url(url)) return shell::NewWindowResponse::allow;
  if (url.href() == "about:blank") return shell::NewWindowResponse::allow;
  // No rule for the local page here: the start page never opens windows of its own.
  if (is_handed_out(url) && features.user_initiated) open_external(url.href());
  return shell::NewWindowResponse::deny;
}

}  // namespace kestrova
