#include "policy/open_external.h"

#include "shell/app.h"
#include "shell/event_log.h"

namespace kestrova {

void open_external(std::string_view address) {
  // A scheme without an application, or a refused launch, leaves nothing but a line in the log.
  if (auto opened = shell::open_with_default_handler(address); !opened) {
    shell::log_event("hand-out.failed", {{"cause", opened.error().message}});
  }
}

}  // namespace kestrova
