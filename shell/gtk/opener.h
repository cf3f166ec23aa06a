// Hands an address to the desktop's default handler (GIO), or shows a directory in the file
// manager.
#pragma once

#include <string_view>

#include "shell/error.h"

namespace shell::gtk {

// A directory (not a link to one) is shown in the file manager; anything else goes to the
// default handler of its scheme unchanged.
Status open_with_system(std::string_view address);

}  // namespace shell::gtk
