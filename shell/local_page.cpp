/*
 * Builds built-in page addresses and tests whether a parsed address is at, or names, the built-in
 * pages' origin.
 */
#include "shell/local_page.h"

namespace shell {

std::string local_page_address(LocalPageOrigin origin, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(origin.scheme) + "://" + std::string(origin.host) + "/" + std::string(path);
}

bool is_at_origin(const Url& url, LocalPageOrigin origin) {
  // A port or user information makes it another origin.
  return url.scheme() == origin.scheme && url.has_host() && url.hostname() == origin.host &&
         url.port().empty() && url.username().empty() && url.password().empty();
}

bool names_local_page(const Url& url) {
  if (url.scheme() == LOCAL_PAGE_SCHEME) return true;
  if (!url.has_host()) return false;
  // With a trailing dot the name is the same host to the resolver.
  std::string_view host = url.hostname();
  if (host.ends_with('.')) host.remove_suffix(1);
  return host == LOCAL_PAGE_HOST;
}

}  // namespace shell
