// What a popup does when the engine behind its page fails. A popup shows a payment provider's
// steps: a page loaded again by itself could send one twice, so nothing is ever loaded again
// without the player. A page whose process died gives way to the built-in error page for its
// address, with "Try again"; a page that hangs gets the main window's question (HangWatch), whose
// Reload is the player's own.
#pragma once

#include <string_view>
#include <vector>

#include "app/page_recovery.h"
#include "shell/window.h"

namespace kestrova {

class PopupRecovery {
 public:
  // shown: the address the popup shows (or showed, when its process has gone).
  std::vector<RecoveryStep> engine_event(shell::EngineEvent event, std::string_view shown,
                                         RecoveryClock::time_point now);

 private:
  HangWatch hang_;
};

// The popups' handler maker for WindowSettings::popup_engine_events: a rule of its own for each.
shell::EngineEventHandler popup_engine_events();

}  // namespace kestrova
