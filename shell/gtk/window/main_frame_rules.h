// The engine's content-blocking rules that keep the main frame's web navigations off the network
// until they are known to be allowed: WebKitGTK names the frame of a navigation only at its
// response, after the request has left.
#pragma once

#include <span>
#include <string>

#include "shell/window.h"

namespace shell::gtk {

// The URL filter (a regular expression) that lets one host's documents through.
std::string shown_host_url_filter(const WebHost& host);

// Rules in the engine's JSON form: every http(s) document of the main frame is blocked before its
// request is sent, except those of a listed host (on any port or the default one, as listed; with
// or without user information). Frames inside the page and the page's other requests are untouched.
std::string main_frame_rules_json(std::span<const WebHost> shown);

}  // namespace shell::gtk
