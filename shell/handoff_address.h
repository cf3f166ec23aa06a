// The form in which an address leaves the program for the system's default handler.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The address with '"', space, the control characters (U+0000 to U+001F and U+007F) and
// < > ^ ` | \ written as %XX (upper-case hex); every other byte, '%' included, stays as it is.
// A handler's registered command line ("app" "%1") then receives the whole address as one
// argument, as a browser would hand it over.
std::string handoff_address(std::string_view address);

}  // namespace shell
