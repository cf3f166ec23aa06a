// The main frame's filter: which web documents the main frame may request at all. WebKitGTK names
// the frame of a navigation to the window only at its response, after the request has left, so
// the web-process extension stops every main-frame http(s) document of a host that is not shown
// before its request is sent (the address then meets the navigation rule in the window). The
// filters are the navigation table's web hosts a second time, as regular expressions, so the
// program hands both over from one list.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/window.h"

namespace shell::gtk {

// The filter (a regular expression, matched ignoring case) that lets one host's documents through.
std::string shown_host_url_filter(const WebHost& host);

// Whether a main-frame document request for the address is stopped: every http(s) address is,
// unless one of the filters matches it. A filter that does not compile lets nothing through.
bool main_frame_request_stopped(std::string_view address, std::span<const std::string> filters);

}  // namespace shell::gtk
