// The origin a page call is judged by: that of the calling frame's own document, as the grants
// name it (page calls go to the window through the web-process extension with that address).
#pragma once

#include <string>
#include <string_view>

namespace shell::gtk {

struct CallOrigin {
  std::string origin;  // "scheme://host[:port]"; "null" when the address names no host
  bool from_local_page = false;
};

CallOrigin page_call_origin(std::string_view frame_address);

}  // namespace shell::gtk
