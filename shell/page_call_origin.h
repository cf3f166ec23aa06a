// The origin a page call is judged by: that of the calling document's own address, as the grants
// name it. Both backends hand the page's calls over with that address.
#pragma once

#include <string>
#include <string_view>

#include "shell/local_page.h"

namespace shell {

struct CallOrigin {
  std::string origin;  // "scheme://host[:port]"; "null" when the address names no host
  bool from_local_page = false;
};

// The built-in pages are the ones at local_page, the origin this build's backend serves them from.
CallOrigin page_call_origin(std::string_view document_address,
                            LocalPageOrigin local_page = LOCAL_PAGE_ORIGIN);

}  // namespace shell
