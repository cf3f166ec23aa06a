// What the runtime says about an environment over a long session: a newer runtime has been
// installed beside it (NewBrowserVersionAvailable), and its browser process has ended and let go of
// the user data folder (BrowserProcessExited, ICoreWebView2Environment5, where the runtime offers
// it).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

class EnvironmentWatch : public std::enable_shared_from_this<EnvironmentWatch> {
 public:
  // Registers on the environment; nothing when it cannot be registered at all.
  static std::shared_ptr<EnvironmentWatch> watch(wv2::ICoreWebView2Environment* environment);
  ~EnvironmentWatch();
  EnvironmentWatch(const EnvironmentWatch&) = delete;
  EnvironmentWatch& operator=(const EnvironmentWatch&) = delete;

  // A newer runtime was installed while this environment ran: the folder of its own version may
  // be removed under it, so that what it makes from now on can fail until the orderly restart
  // that applies the update (engine_lifecycle.h).
  bool runtime_updated() const { return updated_; }
  // Whether the runtime will say when the browser process has let go of the folder.
  bool tells_browser_exit() const { return static_cast<bool>(environment5_); }
  bool browser_exited() const { return exited_; }
  // Called once, from the message loop, when the browser process has let go of the folder; never
  // when it already had (ask browser_exited() first).
  void on_browser_exit(std::function<void()> then) { on_exit_ = std::move(then); }

 private:
  EnvironmentWatch() = default;
  ComPtr<wv2::ICoreWebView2Environment> environment_;
  ComPtr<wv2::ICoreWebView2Environment5> environment5_;
  wv2::EventRegistrationToken update_token_{};
  wv2::EventRegistrationToken exit_token_{};
  bool update_registered_ = false;
  bool updated_ = false;
  bool exited_ = false;
  std::function<void()> on_exit_;
};

}  // namespace shell::win32
