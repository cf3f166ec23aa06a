#include "shell/win32/window/browser_keys.h"

#include <utility>

#include "shell/win32/engine/webview2_abi_window.h"

namespace shell::win32 {
namespace {

struct WindowKey {
  WPARAM command = 0;  // the WM_SYSCOMMAND the key stands for, 0 for none
  LPARAM argument = 0;
};

// Only keys pressed with Alt held: the runtime reports those as system keys, as the window's own
// WM_SYSKEYDOWN would have been.
WindowKey window_key(wv2::KeyEventKind kind, UINT key) {
  if (kind != wv2::KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return {};
  switch (key) {
    case VK_SPACE:
      return {SC_KEYMENU, L' '};  // the system menu, as DefWindowProc opens it for Alt+Space
    case VK_F4:
      return {SC_CLOSE, 0};
    default:
      return {};
  }
}

// Ctrl+S (with Shift too): the runtime's "Save page as" writes the page with no download event,
// past the download rule. Print (Ctrl+P) asks the player first, and stays.
bool saves_the_page(wv2::KeyEventKind kind, UINT key) {
  return kind == wv2::KEY_EVENT_KIND_KEY_DOWN && key == 'S' && GetKeyState(VK_CONTROL) < 0 &&
         GetKeyState(VK_MENU) >= 0;
}

HRESULT on_key(HWND window, wv2::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  wv2::KeyEventKind kind = -1;
  UINT key = 0;
  if (FAILED(args->lpVtbl->get_KeyEventKind(args, &kind)) ||
      FAILED(args->lpVtbl->get_VirtualKey(args, &key))) {
    return S_OK;
  }
  if (saves_the_page(kind, key)) return args->lpVtbl->put_Handled(args, TRUE);
  const WindowKey wanted = window_key(kind, key);
  if (wanted.command == 0) return S_OK;  // the page's and the runtime's
  args->lpVtbl->put_Handled(args, TRUE);
  // A held key repeats: the menu opens once. Posted, so that the menu's loop runs from the
  // window's own loop and not inside the runtime's handler.
  wv2::PhysicalKeyStatus status{};
  const bool repeated =
      SUCCEEDED(args->lpVtbl->get_PhysicalKeyStatus(args, &status)) && status.WasKeyDown;
  if (!repeated) PostMessageW(window, WM_SYSCOMMAND, wanted.command, wanted.argument);
  return S_OK;
}

}  // namespace

BrowserKeys BrowserKeys::attach(wv2::ICoreWebView2Controller* controller, HWND window) {
  BrowserKeys keys;
  if (controller == nullptr) return keys;
  auto handler = make_handler<wv2::ICoreWebView2AcceleratorKeyPressedEventHandler,
                              wv2::IID_ICoreWebView2AcceleratorKeyPressedEventHandler>(
      [window](wv2::ICoreWebView2Controller*,
               wv2::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        return on_key(window, args);
      });
  // The controller's table names no handler type of its own for this event.
  auto* any = reinterpret_cast<wv2::AnyHandler*>(handler.get());
  if (SUCCEEDED(controller->lpVtbl->add_AcceleratorKeyPressed(controller, any, &keys.token_))) {
    keys.controller_ = ComPtr<wv2::ICoreWebView2Controller>::retain(controller);
  }
  return keys;
}

BrowserKeys& BrowserKeys::operator=(BrowserKeys&& other) noexcept {
  if (this != &other) {
    detach();
    controller_ = std::move(other.controller_);
    token_ = other.token_;
  }
  return *this;
}

void BrowserKeys::detach() {
  if (!controller_) return;
  controller_.get()->lpVtbl->remove_AcceleratorKeyPressed(controller_.get(), token_);
  controller_.reset();
}

void BrowserKeys::forget() {
  controller_.reset();
}

}  // namespace shell::win32
