// What the main window's web view may show, decided for every navigation and new-window request.
// Other web, mail, telephone and messenger addresses go to the system's default handler.
#pragma once

#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {

// True lets the navigation go ahead.
bool decide_navigation(const shell::Url& url);

// Allow lets the engine open a window of its own; the features are never read.
shell::NewWindowResponse decide_new_window(const shell::Url& url,
                                           const shell::NewWindowFeatures& features);

}  // namespace kestrova
