#include "shell/win32/window/web_view_messages.h"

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

}  // namespace shell::win32
