#include "app/activation.h"

#include "app/main_window.h"

namespace kestrova {

void on_second_launch(const shell::AppHandle& app, const shell::LaunchRecord& /*launch*/) {
  // Before the setup hook has made the window, or after it is gone, there is nothing to bring.
  if (const auto main_window = app.get_window(MAIN_WINDOW_LABEL)) focus_main_window(*main_window);
}

}  // namespace kestrova
