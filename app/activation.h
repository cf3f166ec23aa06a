// Bringing the main window forward: on a second launch, and whenever links arrive.
#pragma once

#include "shell/app.h"
#include "shell/window.h"

namespace kestrova {

// Unminimize, show, set focus: always all three, in this order (set focus does nothing while the
// window is hidden or minimized). Errors are dropped. Callable from any thread.
inline void focus_main_window(const shell::WebviewWindow& main_window) {
  (void)main_window.unminimize();
  (void)main_window.show();
  (void)main_window.set_focus();
}

// Called by the single-instance extension after its link handling has run. The launch record is
// not used otherwise.
void on_second_launch(const shell::AppHandle& app, const shell::LaunchRecord& launch);

}  // namespace kestrova
