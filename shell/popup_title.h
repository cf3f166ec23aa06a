// The title of a popup window: it has no address bar, so the title is where the player sees whose
// page it shows. A page's own title never stands alone there (a frame could write "Sign in").
#pragma once

#include <string>
#include <string_view>

#include "shell/url/url.h"

namespace shell {

// "<host> — <product>": the host of the shown address, with its port when it has one; an address
// without a host is named by its scheme ("about:blank — Kestrova Poker" for exactly about:blank).
std::string popup_title(const Url& shown, std::string_view product);

}  // namespace shell
