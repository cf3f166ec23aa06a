// The engine events a window of ours hears from its web view, as one table that the main window
// and the popups share: a row per event (the interface it is on, its add and remove functions, and
// which of the window's handlers it takes). A window fills WebViewEventHandlers with the handlers
// it has and registers them all at once; the registrations are kept so that each is removed as the
// window lets go of a live web view. It touches the web view only to register and remove handlers.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

// A window's handlers, one per event; an event whose handler is left empty is not registered.
struct WebViewEventHandlers {
  ComPtr<wv2::ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  // The frames inside the page: the site's own, its adverts' and its payment forms'.
  ComPtr<wv2::ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  ComPtr<wv2::ICoreWebView2ContentLoadingEventHandler> content_loading;
  ComPtr<wv2::ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  ComPtr<wv2::ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  ComPtr<wv2::ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  ComPtr<wv2::ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<wv2::ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  ComPtr<wv2::ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested;
};

// The body of a handler that calls `on` of its window while the window lives, and does nothing
// after: the runtime may still call a handler of a window that has let go of it.
template <class Owner, class Args>
auto while_alive(std::weak_ptr<Owner> owner, HRESULT (Owner::*on)(Args*)) {
  return [owner = std::move(owner), on](Args* args) {
    const auto alive = owner.lock();
    return alive ? (alive.get()->*on)(args) : S_OK;
  };
}

// The same as a handler object of the runtime's (sender, args) kind; the sender is the window's
// own web view.
template <class Handler, const IID& Iid, class Owner, class Args>
ComPtr<Handler> handler_of(std::weak_ptr<Owner> owner, HRESULT (Owner::*on)(Args*)) {
  return make_handler<Handler, Iid>([call = while_alive(std::move(owner), on)](
                                        wv2::ICoreWebView2*, Args* args) { return call(args); });
}

// An event the runtime would not take a handler for.
struct RefusedEvent {
  const char* event;  // its name, as the runtime's reference spells it
  HRESULT code;
};

class EventRegistrations {
 public:
  EventRegistrations() = default;
  ~EventRegistrations() = default;
  EventRegistrations(const EventRegistrations&) = delete;
  EventRegistrations& operator=(const EventRegistrations&) = delete;

  // Registers every handler given, in the table's order, and stops at the first the runtime
  // refuses (those made before it stay registered, and are removed as usual).
  std::optional<RefusedEvent> add(wv2::ICoreWebView2* webview,
                                  const WebViewEventHandlers& handlers);
  // The web view lives on: each handler is taken off it.
  void remove_all();
  // The web view is dead, and the runtime let go of the handlers itself.
  void forget();

 private:
  std::vector<std::move_only_function<void()>> removals_;
};

}  // namespace shell::win32
