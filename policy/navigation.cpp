#include "policy/navigation.h"

#include <algorithm>
#include <string_view>

#include "policy/open_external.h"
#include "policy/site_urls.h"
#include "shell/local_page.h"

namespace kestrova {
namespace {

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

bool is_external_scheme(std::string_view scheme) {
  return std::ranges::find(EXTERNAL_SCHEMES, scheme) != EXTERNAL_SCHEMES.end();
}

bool is_local_page(const shell::Url& url) {
  return url.scheme() == shell::LOCAL_PAGE_SCHEME ||
         (is_web_scheme(url.scheme()) && url.has_host() &&
          url.hostname() == shell::LOCAL_PAGE_HOST);
}

}  // namespace

bool decide_navigation(const shell::Url& url) {
  const std::string_view scheme = url.scheme();
  if (is_site_url(url) || is_local_page(url) || is_payment_url(url)) return true;
  if (scheme == "data" || scheme == "blob" || scheme == "about") return true;
  if (is_web_scheme(scheme) || is_external_scheme(scheme)) open_external(url.href());
  return false;
}

shell::NewWindowResponse decide_new_window(const shell::Url& url,
                                           const shell::NewWindowFeatures& /*features*/) {
  if (is_site_url(url) || is_payment_url(url)) return shell::NewWindowResponse::allow;
  if (url.href() == "about:blank") return shell::NewWindowResponse::allow;
  // No rule for the local page here: the start page never opens windows of its own.
  if (is_web_scheme(url.scheme()) || is_external_scheme(url.scheme())) open_external(url.href());
  return shell::NewWindowResponse::deny;
}

}  // namespace kestrova
