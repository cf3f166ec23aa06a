#include "shell/win32/window/renderer_events.h"

#include "shell/win32/engine/engine_dialogs.h"

namespace shell::win32 {

std::optional<EngineEvent> engine_event_of(wv2::ICoreWebView2ProcessFailedEventArgs* args) {
  wv2::ProcessFailedKind kind = -1;
  if (FAILED(args->lpVtbl->get_ProcessFailedKind(args, &kind))) return std::nullopt;
  switch (kind) {
    case wv2::PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return EngineEvent::engine_gone;
    case wv2::PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The runtime shows its own error page in place of the main frame's document.
      return EngineEvent::page_process_gone;
    case wv2::PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Raised again every few seconds while it lasts.
      return EngineEvent::page_unresponsive;
    default:
      return std::nullopt;
  }
}

std::optional<EngineEvent> ask_hang_question(HWND owner, const std::string& title, HWND* showing,
                                             const bool& wanted) {
  const Answer answer = ask_about_hang(owner, title, showing);
  *showing = nullptr;
  // Taken away meanwhile (the page answered, the engine or the window went): no answer to give.
  if (!wanted || !IsWindow(owner) || answer == Answer::none) return std::nullopt;
  return answer == Answer::first ? EngineEvent::hang_wait : EngineEvent::hang_reload;
}

}  // namespace shell::win32
