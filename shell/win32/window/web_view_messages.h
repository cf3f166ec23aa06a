// What every window of ours that holds a web view does alike: its window procedure, the window
// messages its controller must hear of, the strings the runtime's getters hand out, the handlers
// that put its pages' navigations and new windows to the rules, and the frame rule on its frames.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/handles.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"

namespace shell::win32 {

// The window procedure of a class whose every window belongs to one object, passed as the creation
// parameter: the object learns its window first (WM_NCCREATE) and then handles each message until
// it lets go of the window (its window data back to null), after which DefWindowProcW has them.
template <class Owner, HWND Owner::*Window, LRESULT (Owner::*Handle)(UINT, WPARAM, LPARAM)>
LRESULT CALLBACK owned_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = static_cast<Owner*>(message_data<CREATESTRUCTW>(lparam)->lpCreateParams);
    created->*Window = hwnd;
    set_window_data(hwnd, created);
  }
  auto* owner = window_data<Owner>(hwnd);
  if (owner == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return (owner->*Handle)(message, wparam, lparam);
}

// WM_SIZE, WM_MOVE, WM_MOVING and WM_SETFOCUS of the window reach its controller; the window
// procedure goes on with the message as usual.
void pass_to_controller(wv2::ICoreWebView2Controller* controller, HWND window, UINT message,
                        WPARAM wparam);

// A string getter's text as UTF-8; empty when the object is missing or the getter fails.
template <class Object, class Getter>
std::string read_string(Object* object, Getter getter) {
  CoTaskMemString text;
  if (object == nullptr || FAILED((object->lpVtbl->*getter)(object, text.put()))) return {};
  return to_utf8(text.get());
}

// What a navigation-starting event asks: the address, and whether the player asked for it.
struct NavigationAsked {
  std::string uri;
  bool user_initiated = false;
  std::optional<std::uint64_t> navigation_id;  // every redirect hop of it has the same one
};
NavigationAsked read_navigation(wv2::ICoreWebView2NavigationStartingEventArgs* args);

// The handlers that put a navigation, or a page's request for a new window, to a rule. Whatever
// throws on the way (the rule, reading the request, opening the popup) refuses: the navigation is
// cancelled, the window denied. A bare error code would let the runtime go ahead as if nothing had
// been asked, and open a window of its own that no rule governs.
ComPtr<wv2::ICoreWebView2NavigationStartingEventHandler> navigation_rule_handler(
    std::function<HRESULT(wv2::ICoreWebView2NavigationStartingEventArgs*)> decide);
ComPtr<wv2::ICoreWebView2NewWindowRequestedEventHandler> new_window_rule_handler(
    std::function<HRESULT(wv2::ICoreWebView2NewWindowRequestedEventArgs*)> decide);

// A handler for FrameNavigationStarting: every frame's navigation meets the frame rule, and one it
// refuses is cancelled without a word (the frame keeps what it shows; a frame hands nothing out).
// Unset, frames go wherever the engine lets them. went_ahead hears of each one that goes ahead.
ComPtr<wv2::ICoreWebView2NavigationStartingEventHandler> frame_rule_handler(
    std::function<bool(std::string_view url)> rule,
    std::function<void(const NavigationAsked&)> went_ahead = nullptr);

}  // namespace shell::win32
