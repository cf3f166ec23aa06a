// This build's backend behind the front's Builder, and the icon seam that Linux does not use.
#include <memory>

#include "shell/app.h"
#include "shell/app_icon.h"
#include "shell/gtk/single_instance/launcher_platform.h"

namespace shell {

Builder Builder::create() {
  return Builder(std::make_unique<gtk::LauncherPlatform>());
}

// Linux executables carry no icon resources; windows show the embedded "/icon.png" instead.
std::optional<WindowIcon> load_app_icon(int /*resource_id*/) {
  return std::nullopt;
}

}  // namespace shell
