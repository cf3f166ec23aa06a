// The main window's web engine over the window's life: the first start (with EngineStart's bounded
// tries), a new web view after the browser process was lost, the player's question when that one
// could not be made, and the orderly restart that applies a runtime update when the player agrees.
// It holds the runtime's objects the window runs on (environment, its watch, controller, web view)
// and says which web view is the current one; what is set up on a web view is the window's
// (EngineLifecycle::Window). It touches the runtime's objects, the environment the process's
// windows share, and its window only through the messages it posts to itself.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/error.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/engine_start.h"
#include "shell/win32/engine/environment_watch.h"
#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

class EngineLifecycle : public std::enable_shared_from_this<EngineLifecycle> {
 public:
  // What the life cycle asks of the window it serves.
  class Window {
   public:
    // A new web view is in place (web_view()): its settings, handlers, scripts and first page.
    // What fails is reported through build_failed().
    virtual void set_up_web_view() = 0;
    // The web view goes: let go of what the window made on it. `alive`: it is still running
    // (an orderly restart), so handlers are taken off it and its popups closed; otherwise the
    // runtime has let go of everything itself.
    virtual void let_go_of_web_view(bool alive) = 0;

   protected:
    ~Window() = default;
  };

  // `shared_environment`: the environment the windows of the process share (a window whose engine
  // starts takes it, or puts the one it made there; one whose browser process is lost takes its
  // own out).
  EngineLifecycle(std::weak_ptr<Window> window, std::wstring user_data_folder,
                  ComPtr<wv2::ICoreWebView2Environment>* shared_environment);
  EngineLifecycle(const EngineLifecycle&) = delete;
  EngineLifecycle& operator=(const EngineLifecycle&) = delete;

  // The window's handle once it exists, and null once it is gone; `title` names the window in the
  // restart question.
  void set_window(HWND hwnd, std::string title);
  // The first start: ready() or failure() once it is over.
  void start();
  // Only after the browser process was lost (browser_process_lost()).
  Status restart_after_loss();
  // Setting up a web view failed at `what`: at the first start that is the build's failure; on a
  // web view made again after a loss, the player is asked what next.
  void build_failed(const std::string& what, HRESULT code);
  // The first page is on its way: the window is built.
  void mark_ready() { ready_ = true; }
  // ProcessFailed said the browser process is gone: true the first time of this web view.
  bool mark_browser_process_lost();
  // A popup of the window could not be made. After a runtime update that is what the update broke
  // (the old version's folder may be gone): the player is offered the restart that applies it.
  void popup_not_made();
  // WM_DESTROY: no start goes on, the controller is closed.
  void stop_starting();
  void close_web_view();

  bool ready() const { return ready_; }
  const std::optional<EngineFailure>& failure() const { return failure_; }
  bool browser_process_lost() const { return browser_process_lost_; }
  // A web view that takes calls: made, and its browser process not lost.
  bool usable() const { return webview_ && !browser_process_lost_; }
  wv2::ICoreWebView2Environment* environment() const { return environment_.get(); }
  wv2::ICoreWebView2Controller* controller() const { return controller_.get(); }
  wv2::ICoreWebView2* web_view() const { return webview_.get(); }
  const std::shared_ptr<EnvironmentWatch>& environment_watch() const { return environment_watch_; }
  // Counts the web views made in the window: an answer for an older one is stale.
  unsigned web_view_generation() const { return web_view_generation_; }

 private:
  void begin(EngineStartPlan plan);
  void on_started(std::expected<EngineParts, EngineFailure> started);
  void adopt(EngineParts parts);
  // The browser process is gone: a new environment and web view of the window's own.
  void start_new_web_view();
  void let_go(bool alive);
  void restart_failed();
  void offer_restart();
  void offer_update_restart();
  void restart_for_update();

  std::weak_ptr<Window> window_;
  std::wstring user_data_folder_;
  ComPtr<wv2::ICoreWebView2Environment>* shared_environment_;
  HWND hwnd_ = nullptr;
  std::string title_;

  ComPtr<wv2::ICoreWebView2Environment> environment_;
  std::shared_ptr<EnvironmentWatch> environment_watch_;  // kept past a lost browser process
  ComPtr<wv2::ICoreWebView2Controller> controller_;
  ComPtr<wv2::ICoreWebView2> webview_;
  std::shared_ptr<EngineStart> starting_;
  std::string runtime_version_;  // of the runtime the web view runs on
  unsigned web_view_generation_ = 0;
  bool ready_ = false;
  bool browser_process_lost_ = false;  // a new web view is on its way, or the player is asked
  bool update_offer_wanted_ = false;   // the update offer is up, or on its way
  std::optional<EngineFailure> failure_;
};

}  // namespace shell::win32
