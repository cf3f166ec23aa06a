// This build's platform: the Win32 backend.
#include <memory>

#include "shell/app.h"
#include "shell/win32/platform.h"

namespace shell {

Builder Builder::create() {
  return Builder(std::make_unique<win32::Win32Platform>());
}

}  // namespace shell
