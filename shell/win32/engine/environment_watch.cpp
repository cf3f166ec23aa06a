/*
 * Registers two runtime events on one environment and keeps the tokens needed to remove them
 * again. watch() subscribes to NewBrowserVersionAvailable on the base interface and, where the
 * environment answers a query for ICoreWebView2Environment5, to BrowserProcessExited. Each handler
 * holds only a weak pointer, so an event that arrives after the watch is destroyed does nothing.
 * The handlers set the flags that the accessors read, and the destructor removes only the
 * registrations that succeeded.
 */
#include "shell/win32/engine/environment_watch.h"

#include <utility>

#include "shell/event_log.h"

namespace shell::win32 {

std::shared_ptr<EnvironmentWatch> EnvironmentWatch::watch(
    wv2::ICoreWebView2Environment* environment) {
  if (environment == nullptr) return nullptr;
  // Built with new because the constructor is private, which make_shared could not reach.
  std::shared_ptr<EnvironmentWatch> watch(new EnvironmentWatch);
  watch->environment_ = ComPtr<wv2::ICoreWebView2Environment>::retain(environment);
  // The handlers capture only this weak pointer, so a handler kept by the runtime does not keep
  // the watch alive.
  std::weak_ptr<EnvironmentWatch> weak = watch;

  // Microsoft asks every host to listen. The windows keep running on the version they started
  // with; what the update may break is what their environment makes later (the popups), which
  // the main window answers with the offer of an orderly restart (engine_lifecycle.cpp).
  auto updated = make_handler<wv2::ICoreWebView2NewBrowserVersionAvailableEventHandler,
                              wv2::IID_ICoreWebView2NewBrowserVersionAvailableEventHandler>(
      [weak](wv2::ICoreWebView2Environment*, IUnknown*) {
        const auto self = weak.lock();
        if (!self || self->updated_) return S_OK;
        self->updated_ = true;
        log_event("engine.update-available");
        return S_OK;
      });
  watch->update_registered_ = SUCCEEDED(environment->lpVtbl->add_NewBrowserVersionAvailable(
      environment, updated.get(), &watch->update_token_));

  auto environment5 =
      watch->environment_.query<wv2::ICoreWebView2Environment5>(wv2::IID_ICoreWebView2Environment5);
  if (environment5) {
    auto exited = make_handler<wv2::ICoreWebView2BrowserProcessExitedEventHandler,
                               wv2::IID_ICoreWebView2BrowserProcessExitedEventHandler>(
        [weak](wv2::ICoreWebView2Environment*, wv2::ICoreWebView2BrowserProcessExitedEventArgs*) {
          const auto self = weak.lock();
          if (!self || self->exited_) return S_OK;
          self->exited_ = true;
          // exchange moves the callback out before calling it, so it is released after its single
          // run; exited_ already keeps a second event from reaching it.
          if (auto then = std::exchange(self->on_exit_, nullptr)) then();
          return S_OK;
        });
    wv2::ICoreWebView2Environment5* raw = environment5.get();
    if (SUCCEEDED(raw->lpVtbl->add_BrowserProcessExited(raw, exited.get(), &watch->exit_token_))) {
      // environment5_ is kept only when the exit handler registered, so it also serves as the flag
      // that the destructor and tells_browser_exit() test.
      watch->environment5_ = std::move(environment5);
    }
  }
  // With neither registration in place there is nothing to watch, and the caller gets null, as it
  // does for a null environment.
  if (!watch->update_registered_ && !watch->environment5_) return nullptr;
  return watch;
}

EnvironmentWatch::~EnvironmentWatch() {
  if (environment5_) {
    environment5_.get()->lpVtbl->remove_BrowserProcessExited(environment5_.get(), exit_token_);
  }
  if (update_registered_) {
    environment_.get()->lpVtbl->remove_NewBrowserVersionAvailable(environment_.get(),
                                                                  update_token_);
  }
}

}  // namespace shell::win32
