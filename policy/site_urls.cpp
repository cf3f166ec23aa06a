/*
 * Tests membership in the fixed host lists. Both tests require https. host_in rejects hostless
 * URLs before comparing, so data: or about: never match.
 */
#include "policy/site_urls.h"

#include <algorithm>

namespace kestrova {

bool host_in(const shell::Url& url, std::span<const std::string_view> hosts) {
  if (!url.has_host()) return false;
  return std::ranges::find(hosts, url.hostname()) != hosts.end();
}

bool is_site_url(const shell::Url& url) {
  return url.scheme() == "https" && host_in(url, SITE_HOSTS);
}

bool is_payment_url(const shell::Url& url) {
  return url.scheme() == "https" && host_in(url, PAYMENT_HOSTS);
}

}  // namespace kestrova
