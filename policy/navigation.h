// What the main window's web view may show, decided for every navigation and new-window request.
// Other web, mail, telephone and messenger addresses go to the system's default handler.
#pragma once

#include <vector>

#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {

// The main frame's rule for an address, without acting on it.
shell::NavigationOutcome navigation_outcome(const shell::Url& url);

// Every web host (with its scheme) whose addresses navigation_outcome shows, for an engine that
// must stop the others' requests before it can tell which frame navigates.
std::vector<shell::WebHost> shown_web_hosts();

// The main frame navigates: true lets it go ahead; an address to hand out is handed out first.
bool decide_navigation(const shell::Url& url);

// A frame inside the page navigates: web, data, blob and about addresses load there, nothing else
// does, and a frame never hands anything to the system (an advert or a card issuer's frame must
// not open the mail program on every page load).
bool decide_frame_navigation(const shell::Url& url);

// Allow lets the engine open a window of its own. An address to hand out is handed out only when
// the engine says the user asked for it (a click, a key): a script alone opens nothing.
shell::NewWindowResponse decide_new_window(const shell::Url& url,
                                           const shell::NewWindowFeatures& features);

}  // namespace kestrova
