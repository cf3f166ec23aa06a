#include "shell/win32/window/web_view_messages.h"

#include <utility>

namespace shell::win32 {

void fit_to_client(wv2::ICoreWebView2Controller* controller, HWND window) {
  if (controller == nullptr || window == nullptr) return;
  RECT bounds{};
  GetClientRect(window, &bounds);
  controller->lpVtbl->put_Bounds(controller, bounds);
}

void pass_to_controller(wv2::ICoreWebView2Controller* controller, HWND window, UINT message) {
  if (controller == nullptr) return;
  switch (message) {
    case WM_SIZE:
      fit_to_client(controller, window);
      break;
    case WM_MOVE:
    case WM_MOVING:
      controller->lpVtbl->NotifyParentWindowPositionChanged(controller);
      break;
    case WM_SETFOCUS:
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
  asked.user_initiated = SUCCEEDED(args->lpVtbl->get_IsUserInitiated(args, &user)) && user != FALSE;
  return asked;
}

ComPtr<wv2::ICoreWebView2NavigationStartingEventHandler> frame_rule_handler(
    std::function<bool(std::string_view url)> rule) {
  return make_handler<wv2::ICoreWebView2NavigationStartingEventHandler,
                      wv2::IID_ICoreWebView2NavigationStartingEventHandler>(
      [rule = std::move(rule)](wv2::ICoreWebView2*,
                               wv2::ICoreWebView2NavigationStartingEventArgs* args) {
        if (!rule || rule(read_navigation(args).uri)) return S_OK;
        return args->lpVtbl->put_Cancel(args, TRUE);
      });
}

}  // namespace shell::win32
