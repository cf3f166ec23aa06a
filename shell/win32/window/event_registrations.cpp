/*
 * Registers a window's handlers on its web view by walking the EVENTS tuple row by row, and keeps
 * one removal closure per registration that succeeded. add() queries each row's interface, calls
 * that row's add slot and records the token. remove_all() later runs those closures and empties
 * the list, while forget() drops them without running any, for a web view whose runtime already
 * let go of its handlers. A second add() appends to the same list.
 */
#include "shell/win32/window/event_registrations.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace shell::win32 {
namespace {

using Handlers = WebViewEventHandlers;
using Token = wv2::EventRegistrationToken;

// One event: the interface it is on (queried from the web view), its add and remove functions,
// and the window's handler it takes.
template <class Interface, class Handler>
struct EventRow {
  using On = Interface;
  using Vtbl = std::remove_cvref_t<decltype(*std::declval<Interface>().lpVtbl)>;
  const char* event;
  const IID* interface_id;
  ComPtr<Handler> Handlers::*handler;
  // add and remove point at slots of the interface's C vtable, so a call goes through lpVtbl->*add
  // and passes the interface itself as its first argument.
  HRESULT (STDMETHODCALLTYPE* Vtbl::*add)(Interface*, Handler*, Token*);
  HRESULT (STDMETHODCALLTYPE* Vtbl::*remove)(Interface*, Token);
};

// Interface sits only in non-deduced positions here (inside EventRow<...>::Vtbl), so each call
// names it, as in row<wv2::ICoreWebView2>, while Handler is deduced from the handler member.
template <class Interface, class Handler>
constexpr EventRow<Interface, Handler> row(
    const char* event, const IID& interface_id, ComPtr<Handler> Handlers::*handler,
    HRESULT (STDMETHODCALLTYPE* EventRow<Interface, Handler>::Vtbl::*add)(Interface*, Handler*,
                                                                          Token*),
    HRESULT (STDMETHODCALLTYPE* EventRow<Interface, Handler>::Vtbl::*remove)(Interface*, Token)) {
  return {event, &interface_id, handler, add, remove};
}

using View = wv2::ICoreWebView2Vtbl;

// Every event a window of ours may hear, in the order they are registered.
const auto EVENTS = std::tuple{
    row<wv2::ICoreWebView2>("NavigationStarting", wv2::IID_ICoreWebView2,
                            &Handlers::navigation_starting, &View::add_NavigationStarting,
                            &View::remove_NavigationStarting),
    row<wv2::ICoreWebView2>(
        "FrameNavigationStarting", wv2::IID_ICoreWebView2, &Handlers::frame_navigation_starting,
        &View::add_FrameNavigationStarting, &View::remove_FrameNavigationStarting),
    row<wv2::ICoreWebView2>("ContentLoading", wv2::IID_ICoreWebView2, &Handlers::content_loading,
                            &View::add_ContentLoading, &View::remove_ContentLoading),
    row<wv2::ICoreWebView2>("NavigationCompleted", wv2::IID_ICoreWebView2,
                            &Handlers::navigation_completed, &View::add_NavigationCompleted,
                            &View::remove_NavigationCompleted),
    row<wv2::ICoreWebView2>("NewWindowRequested", wv2::IID_ICoreWebView2,
                            &Handlers::new_window_requested, &View::add_NewWindowRequested,
                            &View::remove_NewWindowRequested),
    row<wv2::ICoreWebView2>("WebResourceRequested", wv2::IID_ICoreWebView2,
                            &Handlers::web_resource_requested, &View::add_WebResourceRequested,
                            &View::remove_WebResourceRequested),
    row<wv2::ICoreWebView2>("ProcessFailed", wv2::IID_ICoreWebView2, &Handlers::process_failed,
                            &View::add_ProcessFailed, &View::remove_ProcessFailed),
    row<wv2::ICoreWebView2>("WebMessageReceived", wv2::IID_ICoreWebView2,
                            &Handlers::web_message_received, &View::add_WebMessageReceived,
                            &View::remove_WebMessageReceived),
    row<wv2::ICoreWebView2>("WindowCloseRequested", wv2::IID_ICoreWebView2,
                            &Handlers::window_close_requested, &View::add_WindowCloseRequested,
                            &View::remove_WindowCloseRequested),
};

}  // namespace

std::optional<RefusedEvent> EventRegistrations::add(wv2::ICoreWebView2* webview,
                                                    const WebViewEventHandlers& handlers) {
  const auto web_view = ComPtr<wv2::ICoreWebView2>::retain(webview);
  std::optional<RefusedEvent> refused;
  const auto register_row = [&](const auto& event) {
    const auto& handler = handlers.*event.handler;
    // After one refusal every later row is skipped, whereas an empty handler skips only its own
    // row.
    if (refused || !handler) return;
    using Row = std::remove_cvref_t<decltype(event)>;
    auto on = web_view.template query<typename Row::On>(*event.interface_id);
    if (!on) {
      // A web view that does not give the row's interface counts as a refusal with E_NOINTERFACE.
      refused = RefusedEvent{event.event, E_NOINTERFACE};
      return;
    }
    Token token{};
    const HRESULT hr = (on.get()->lpVtbl->*event.add)(on.get(), handler.get(), &token);
    if (FAILED(hr)) {
      refused = RefusedEvent{event.event, hr};
      return;
    }
    // The closure keeps the queried interface and its token, so the handler is later removed
    // through the same interface it was added on.
    removals_.emplace_back([on = std::move(on), remove = event.remove, token] {
      (on.get()->lpVtbl->*remove)(on.get(), token);
    });
  };
  // The comma fold runs register_row over the rows left to right, which is the table's order of
  // registration.
  std::apply([&](const auto&... events) { (register_row(events), ...); }, EVENTS);
  return refused;
}

void EventRegistrations::remove_all() {
  // std::exchange takes the list out first, so removals_ is already empty while the closures run,
  // and each one runs once.
  for (auto& remove : std::exchange(removals_, {})) remove();
}

void EventRegistrations::forget() {
  // No remove function is called here; the closures, with the interfaces and tokens they hold, are
  // only dropped.
  removals_.clear();
}

}  // namespace shell::win32
