// Call-back links of the program's scheme, from the start-up command line, the operating system
// and second launches: accepted ones reach the site page at once or wait in PendingLinks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {

inline constexpr std::size_t MAX_LINK_LEN = 4096;
// Compared with the link's ASCII letters lower-cased; the link itself keeps its case.
inline constexpr std::string_view AUTH_CALLBACK_PREFIX = "vod.iruvozirarovo.zazuv://auth-callback";

// Listener for the link extension's open-url notifications: brings the main window forward once
// per notification, then hands each link over in list order. Runs on the notifying thread.
void receive_links(const shell::WebviewWindow& main_window, const std::vector<shell::Url>& urls);

// Filters one link (the parser's serialisation) and delivers it to the site page showing now,
// or queues it. Every failure is silent.
void handle_link(const shell::WebviewWindow& main_window, std::string link);

}  // namespace kestrova
