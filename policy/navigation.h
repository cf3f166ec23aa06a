// What the windows' web views may show, decided for every navigation and new-window request.
// Other web, mail, telephone and messenger addresses go to the system's default handler.
#pragma once

#include <vector>

#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {

// The main frame's rule for an address, without acting on it. The built-in page shows only at the
// exact origin the shell serves it from; any other address at its host is refused and handed to
// nobody (on the network that name is the loopback interface: any local user's server).
shell::NavigationOutcome navigation_outcome(const shell::Url& url);

// Every web host (with its scheme) whose addresses navigation_outcome shows, for an engine that
// must stop the others' requests before it can tell which frame navigates.
std::vector<shell::WebHost> shown_web_hosts();

// The main frame navigates: true lets it go ahead. An address to hand out is handed out first.
bool decide_navigation(const shell::Url& url);

// A frame inside the page navigates: web, data, blob and about addresses load there, nothing else
// does (the built-in page's scheme and host neither), and a frame never hands anything to the
// system (an advert or a card issuer's frame must not open the mail program on every page load).
bool decide_frame_navigation(const shell::Url& url);

// A new window opens only when the engine says the player asked for it (a click, a key), as a
// browser's popup blocker does: without that it is denied and nothing is handed out, so a script
// alone, in the page or in any of its frames, gets no window object. With it: the site, payment
// and exact about:blank rows open a popup (rules below); other web, mail, telephone and messenger
// addresses are handed out; everything else, the built-in page included, is denied.
shell::NewWindowResponse decide_new_window(const shell::Url& url,
                                           const shell::NewWindowFeatures& features);

// A popup's main frame, without acting. Popups roam: a payment flow crosses hosts nobody can list
// (a card issuer's 3-D Secure check page, a bank's sign-in), so every http(s) address goes ahead
// in the popup, whose title always names the host it shows (popup_title.h) since it has no address
// bar. Data, blob and about addresses stay too. Refused: the built-in page's scheme and host (the
// popup is no window of ours to show it in, and that host must not reach the network). Mail,
// telephone and messenger addresses are handed out only when the player asked for it; otherwise,
// and for everything else, refused silently. The bridge never runs in a popup.
shell::NavigationOutcome popup_navigation_outcome(const shell::Url& url, bool user_initiated);

// A popup's main frame navigates: true lets it go ahead; an address to hand out is handed out.
bool decide_popup_navigation(const shell::Url& url, bool user_initiated);

}  // namespace kestrova
