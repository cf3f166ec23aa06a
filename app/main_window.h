// The setup hook: scheme registration, the one main window, start-up links, the link listener.
#pragma once

#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/error.h"

namespace kestrova {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// Runs once on the event-loop thread as the loop starts. Takes over the bridge script text and
// hands it to the web view. Fails only when the window cannot be built.
shell::Status setup_main_window(shell::AppHandle& app, std::string bridge);

}  // namespace kestrova
