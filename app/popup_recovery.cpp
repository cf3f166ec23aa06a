#include "app/popup_recovery.h"

#include <memory>
#include <string>

namespace kestrova {

using shell::EngineEvent;
using Kind = RecoveryStep::Kind;

std::vector<RecoveryStep> PopupRecovery::engine_event(EngineEvent event, std::string_view shown,
                                                      RecoveryClock::time_point now) {
  std::vector<RecoveryStep> steps;
  switch (event) {
    case EngineEvent::page_process_gone:
      if (hang_.forget()) steps.push_back({Kind::hide_hang_question});
      steps.push_back({Kind::show_error_page, std::string(shown)});
      return steps;
    case EngineEvent::page_unresponsive:
      if (hang_.unresponsive(now)) steps.push_back({Kind::show_hang_question});
      return steps;
    case EngineEvent::page_responsive:
      if (hang_.forget()) steps.push_back({Kind::hide_hang_question});
      return steps;
    case EngineEvent::hang_wait:
      hang_.wait(now);
      return steps;
    case EngineEvent::hang_reload:
      // An answer that comes after the question was taken away answers nothing.
      if (hang_.forget()) {
        steps.push_back({Kind::end_page_process});
        steps.push_back({Kind::load_address, std::string(shown)});
      }
      return steps;
    case EngineEvent::engine_gone:
      // The popup goes with its engine; the main window's rule makes a new one.
      if (hang_.forget()) steps.push_back({Kind::hide_hang_question});
      return steps;
  }
  return steps;
}

shell::EngineEventHandler popup_engine_events() {
  // The rule's state lives with the popup's handler, which runs on the event-loop thread only.
  auto recovery = std::make_shared<PopupRecovery>();
  return [recovery](const shell::WebviewWindow& popup, EngineEvent event) {
    const shell::Result<shell::Url> shown = popup.current_url();
    carry_out(popup, event,
              recovery->engine_event(event, shown ? shown->href() : std::string_view(),
                                     RecoveryClock::now()));
  };
}

}  // namespace kestrova
