/*
 * Forwards window messages to a WebView2 controller, reads what a navigation asks, and wraps a
 * caller's decision in a runtime handler that refuses the request when the decision throws.
 * navigation_rule_handler and new_window_rule_handler both go through refusing_when_thrown, and
 * the refuse overload picked by the event's argument type decides what refusing means.
 * frame_rule_handler builds on navigation_rule_handler.
 */
#include "shell/win32/window/web_view_messages.h"

#include <utility>

#include "shell/win32/window/web_view_visibility.h"

namespace shell::win32 {
namespace {

// For a navigation, refusing means cancelling it.
void refuse(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  args->lpVtbl->put_Cancel(args, TRUE);
}
// A deferral the popup took completes as the popup is let go, on the way out.
void refuse(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->lpVtbl->put_Handled(args, TRUE);
}

// Args comes from the std::function the caller passes, and it picks the matching refuse overload.
template <class Handler, const IID& Iid, class Args>
ComPtr<Handler> refusing_when_thrown(std::function<HRESULT(Args*)> decide) {
  return make_handler<Handler, Iid>(
      [decide = std::move(decide)](wv2::ICoreWebView2*, Args* args) -> HRESULT {
        try {
          return decide(args);
        } catch (...) {
          // The exception stops here; the refusal is set on the arguments first, so S_OK reports a
          // decided event rather than an error.
          refuse(args);
          return S_OK;  // answered: refused
        }
      });
}

}  // namespace

void pass_to_controller(wv2::ICoreWebView2Controller* controller, HWND window, UINT message,
                        WPARAM wparam) {
  // With no controller yet, messages are not forwarded.
  if (controller == nullptr) return;
  switch (message) {
    case WM_SIZE:
      follow_window_size(controller, window, wparam);
      break;
    case WM_MOVE:
    case WM_MOVING:
      // Both a finished move and a drag still in progress tell the controller that the window's
      // position changed.
      controller->lpVtbl->NotifyParentWindowPositionChanged(controller);
      break;
    case WM_SETFOCUS:
      // Focus that reaches the window is handed on into the web view.
      controller->lpVtbl->MoveFocus(controller, wv2::MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
    default:
      break;
  }
}

NavigationAsked read_navigation(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  NavigationAsked asked;
  asked.uri = read_string(args, &wv2::ICoreWebView2NavigationStartingEventArgsVtbl::get_Uri);
  BOOL user = FALSE;
  // A failed getter counts as not started by the player.
  asked.user_initiated = SUCCEEDED(args->lpVtbl->get_IsUserInitiated(args, &user)) && user != FALSE;
  // navigation_id stays empty when the id cannot be read.
  if (UINT64 id = 0; SUCCEEDED(args->lpVtbl->get_NavigationId(args, &id))) asked.navigation_id = id;
  return asked;
}

ComPtr<wv2::ICoreWebView2NavigationStartingEventHandler> navigation_rule_handler(
    std::function<HRESULT(wv2::ICoreWebView2NavigationStartingEventArgs*)> decide) {
  return refusing_when_thrown<wv2::ICoreWebView2NavigationStartingEventHandler,
                              wv2::IID_ICoreWebView2NavigationStartingEventHandler>(
      std::move(decide));
}

ComPtr<wv2::ICoreWebView2NewWindowRequestedEventHandler> new_window_rule_handler(
    std::function<HRESULT(wv2::ICoreWebView2NewWindowRequestedEventArgs*)> decide) {
  return refusing_when_thrown<wv2::ICoreWebView2NewWindowRequestedEventHandler,
                              wv2::IID_ICoreWebView2NewWindowRequestedEventHandler>(
      std::move(decide));
}

ComPtr<wv2::ICoreWebView2NavigationStartingEventHandler> frame_rule_handler(
    std::function<bool(std::string_view url)> rule,
    std::function<void(const NavigationAsked&)> went_ahead) {
  return navigation_rule_handler([rule = std::move(rule), went_ahead = std::move(went_ahead)](
                                     wv2::ICoreWebView2NavigationStartingEventArgs* args) {
    const NavigationAsked asked = read_navigation(args);
    // An unset rule lets every navigation through. A refused one returns put_Cancel's result, and
    // went_ahead does not hear of it.
    if (rule && !rule(asked.uri)) return args->lpVtbl->put_Cancel(args, TRUE);
    if (went_ahead) went_ahead(asked);
    return S_OK;
  });
}

}  // namespace shell::win32
