// Hands one accepted link to the page on show, guarded by the page's own origin: between the
// check of the current address and the moment the engine runs the script, the main frame may have
// moved on (to a payment page, to an error page), and a login code must reach the site only.
#pragma once

#include <string>
#include <string_view>

#include "shell/window.h"

namespace kestrova {

// The delivery script of the bridge inside a guard: on a site page (https, a site host) it runs
// the delivery script unchanged and completes with true; anywhere else it does nothing and
// completes with false. It reads only what a page cannot redefine (window.location).
std::string guarded_delivery_script(std::string_view link);

// Asks the shell to run the guarded script. False when the shell refuses the request. When the
// guard refuses, or the engine reports that the script did not run, the link is queued again for
// the next site page.
bool deliver_link(const shell::WebviewWindow& window, const std::string& link);

}  // namespace kestrova
