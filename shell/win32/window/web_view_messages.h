// What every window of ours that holds a web view does alike: the window messages its controller
// must hear of, and the strings the runtime's getters hand out.
#pragma once

#include <windows.h>

#include <string>

#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/handles.h"
#include "shell/win32/text.h"

namespace shell::win32 {

// Sizes the web view to the window's client area.
void fit_to_client(wv2::ICoreWebView2Controller* controller, HWND window);

// WM_SIZE, WM_MOVE, WM_MOVING and WM_SETFOCUS of the window reach its controller; the window
// procedure goes on with the message as usual.
void pass_to_controller(wv2::ICoreWebView2Controller* controller, HWND window, UINT message);

// A string getter's text as UTF-8; empty when the object is missing or the getter fails.
template <class Object, class Getter>
std::string read_string(Object* object, Getter getter) {
  CoTaskMemString text;
  if (object == nullptr || FAILED((object->lpVtbl->*getter)(object, text.put()))) return {};
  return to_utf8(text.get());
}

}  // namespace shell::win32
