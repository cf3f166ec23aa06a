// The default window icon, read from the executable's own resources where the platform has them.
#pragma once

#include <optional>

#include "shell/config.h"

namespace shell {

// Windows: the icon group resource_id at the system's icon size, as RGBA. Platforms without icon
// resources give nothing (their backend shows the built-in "/icon.png" instead). Never fails
// outward.
std::optional<WindowIcon> load_app_icon(int resource_id);

}  // namespace shell
