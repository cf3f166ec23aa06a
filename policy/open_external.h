// Hands an address the main window must not show to the system's default handler.
#pragma once

#include <string_view>

namespace kestrova {

// The text goes out exactly as the URL parser serialised it. Never fails towards the caller: the
// decision that follows stays the same whatever the system did.
void open_external(std::string_view address);

}  // namespace kestrova
