#include "policy/open_external.h"

#include "shell/app.h"

namespace kestrova {

void open_external(std::string_view address) {
  // A scheme without an application, or a refused launch, leaves no trace.
  (void)shell::open_with_default_handler(address);
}

}  // namespace kestrova
