#include "shell/page_call_origin.h"

#include "shell/url/url.h"

namespace shell {

CallOrigin page_call_origin(std::string_view document_address, LocalPageOrigin local_page) {
  const auto url = Url::parse(document_address);
  if (!url || !url->has_host() || url->hostname().empty() || url->has_opaque_path()) {
    return {.origin = "null"};
  }
  // host() carries any port, as CallOrigin's form expects.
  const std::string origin = std::string(url->scheme()) + "://" + std::string(url->host());
  return {.origin = origin, .from_local_page = is_at_origin(*url, local_page)};
}

}  // namespace shell
