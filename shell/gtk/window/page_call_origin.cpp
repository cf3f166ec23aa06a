/*
 * Turns a frame's address into the origin that page calls are judged by, and marks the local
 * page's origin apart.
 */
#include "shell/gtk/window/page_call_origin.h"

#include "shell/local_page.h"
#include "shell/url/url.h"

namespace shell::gtk {

CallOrigin page_call_origin(std::string_view frame_address) {
  const auto url = Url::parse(frame_address);
  if (!url) return {.origin = "null"};
  if (is_at_origin(*url, LOCAL_PAGE_ORIGIN)) {
    return {.origin =
                std::string(LOCAL_PAGE_ORIGIN.scheme) + "://" + std::string(LOCAL_PAGE_ORIGIN.host),
            .from_local_page = true};
  }
  // An address without a host gets "null", the same as one that cannot be parsed.
  if (!url->has_host() || url->hostname().empty()) return {.origin = "null"};
  return {.origin = std::string(url->scheme()) + "://" + std::string(url->host())};
}

}  // namespace shell::gtk
