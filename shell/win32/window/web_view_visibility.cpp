/*
 * Keeps a WebView2 controller's bounds and visibility in step with its window. fit_to_client
 * copies a non-empty client rectangle into the bounds; the show and size handlers hide the view
 * while the window is minimized, and refit and show it otherwise.
 */
#include "shell/win32/window/web_view_visibility.h"

namespace shell::win32 {

void fit_to_client(wv2::ICoreWebView2Controller* controller, HWND window) {
  if (controller == nullptr || window == nullptr) return;
  RECT bounds{};
  // A failed call or a zero-area rectangle leaves the previous bounds in place.
  if (!GetClientRect(window, &bounds) || IsRectEmpty(&bounds)) return;
  controller->lpVtbl->put_Bounds(controller, bounds);
}

void show_web_view(wv2::ICoreWebView2Controller* controller, HWND window) {
  if (controller == nullptr) return;
  // A web view starts visible: one made while the window is minimized waits for the restore.
  if (IsIconic(window)) {
    controller->lpVtbl->put_IsVisible(controller, FALSE);
    return;
  }
  fit_to_client(controller, window);
  controller->lpVtbl->put_IsVisible(controller, TRUE);
}

void follow_window_size(wv2::ICoreWebView2Controller* controller, HWND window, WPARAM kind) {
  if (controller == nullptr) return;
  if (kind == SIZE_MINIMIZED) {
    controller->lpVtbl->put_IsVisible(controller, FALSE);
    return;
  }
  fit_to_client(controller, window);
  BOOL visible = TRUE;
  // Only a hidden view is shown again, as after a restore; if its visibility cannot be read, it is
  // left as it is.
  if (SUCCEEDED(controller->lpVtbl->get_IsVisible(controller, &visible)) && !visible) {
    controller->lpVtbl->put_IsVisible(controller, TRUE);
  }
}

}  // namespace shell::win32
