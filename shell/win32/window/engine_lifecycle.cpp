#include "shell/win32/window/engine_lifecycle.h"

#include <utility>

#include "shell/event_log.h"
#include "shell/win32/engine/engine_dialogs.h"
#include "shell/win32/text.h"
#include "shell/win32/window/question_queue.h"

namespace shell::win32 {

EngineLifecycle::EngineLifecycle(std::weak_ptr<Window> window, std::wstring user_data_folder,
                                 ComPtr<wv2::ICoreWebView2Environment>* shared_environment)
    : window_(std::move(window)),
      user_data_folder_(std::move(user_data_folder)),
      shared_environment_(shared_environment) {}

void EngineLifecycle::set_window(HWND hwnd, std::string title) {
  hwnd_ = hwnd;
  title_ = std::move(title);
}

void EngineLifecycle::start() {
  begin(EngineStartPlan{});
}

void EngineLifecycle::begin(EngineStartPlan plan) {
  // Another window may have made the environment already; else it is looked up anew.
  ComPtr<wv2::ICoreWebView2Environment> shared;
  if (shared_environment_ != nullptr) {
    shared = ComPtr<wv2::ICoreWebView2Environment>::retain(shared_environment_->get());
  }
  std::weak_ptr<EngineLifecycle> weak = weak_from_this();
  starting_ = EngineStart::begin(hwnd_, user_data_folder_, std::move(shared), std::move(plan),
                                 [weak](std::expected<EngineParts, EngineFailure> started) {
                                   if (auto self = weak.lock())
                                     self->on_started(std::move(started));
                                 });
}

Status EngineLifecycle::restart_after_loss() {
  if (hwnd_ == nullptr) return fail("the window is gone");
  if (!browser_process_lost_) return fail("the web engine is running");
  start_new_web_view();
  return {};
}

void EngineLifecycle::build_failed(const std::string& what, HRESULT code) {
  // A web view made again after its browser process was lost: the player is asked what next.
  if (ready_) {
    if (!browser_process_lost_) restart_failed();
    return;
  }
  if (failure_) return;
  failure_ = EngineFailure{EngineFailure::Kind::would_not_start, runtime_version_, code,
                           error_from_hresult(what, code)};
}

bool EngineLifecycle::mark_browser_process_lost() {
  // Everything made on it is dead: the rule has a new one made (restart_after_loss).
  if (browser_process_lost_) return false;
  browser_process_lost_ = true;
  log_event("engine.browser-process-lost", {{"version", runtime_version_}});
  return true;
}

void EngineLifecycle::stop_starting() {
  if (starting_) starting_->cancel();
  starting_.reset();
}

void EngineLifecycle::close_web_view() {
  if (controller_) controller_.get()->lpVtbl->Close(controller_.get());
  webview_.reset();
  controller_.reset();
}

void EngineLifecycle::on_started(std::expected<EngineParts, EngineFailure> started) {
  starting_.reset();
  if (hwnd_ == nullptr) return;
  if (!started) {
    if (started.error().kind == EngineFailure::Kind::window_gone) return;
    if (ready_) {
      log_event("engine.restart-failed", {{"code", hresult_text(started.error().code)}});
      restart_failed();
    } else if (!failure_) {
      failure_ = std::move(started.error());
    }
    return;
  }
  if (ready_) log_event("engine.restarted", {{"version", started->version}});
  browser_process_lost_ = false;
  adopt(std::move(*started));
}

void EngineLifecycle::adopt(EngineParts parts) {
  ++web_view_generation_;
  runtime_version_ = std::move(parts.version);
  environment_ = std::move(parts.environment);
  controller_ = std::move(parts.controller);
  if (shared_environment_ != nullptr && !*shared_environment_) {
    *shared_environment_ = ComPtr<wv2::ICoreWebView2Environment>::retain(environment_.get());
  }
  environment_watch_ = EnvironmentWatch::watch(environment_.get());
  wv2::ICoreWebView2Controller* controller = controller_.get();
  const HRESULT got = controller->lpVtbl->get_CoreWebView2(controller, webview_.put());
  if (FAILED(got) || !webview_) {
    build_failed("WebView2: web view", FAILED(got) ? got : E_POINTER);
    return;
  }
  if (const auto window = window_.lock()) window->set_up_web_view();
}

void EngineLifecycle::let_go(bool alive) {
  if (const auto window = window_.lock()) window->let_go_of_web_view(alive);
  if (alive && controller_) controller_.get()->lpVtbl->Close(controller_.get());
  webview_.reset();
  controller_.reset();
  if (shared_environment_ != nullptr && shared_environment_->get() == environment_.get()) {
    shared_environment_->reset();
  }
  environment_.reset();
}

void EngineLifecycle::start_new_web_view() {
  if (hwnd_ == nullptr || starting_) return;
  // The old objects are dead: their calls would only fail, and the runtime has let go of our
  // handlers itself.
  let_go(false);
  browser_process_lost_ = true;
  EngineStartPlan plan;
  plan.missing_runtime_is_final = false;
  plan.after_exit_of = std::move(environment_watch_);
  begin(std::move(plan));
}

void EngineLifecycle::restart_failed() {
  if (controller_) controller_.get()->lpVtbl->Close(controller_.get());
  let_go(false);
  browser_process_lost_ = true;
  // In line with every other question of the program's windows, asked from the loop.
  std::weak_ptr<EngineLifecycle> weak = weak_from_this();
  questions().ask_in_turn(hwnd_, [weak] {
    if (const auto self = weak.lock()) self->offer_restart();
  });
}

void EngineLifecycle::offer_restart() {
  if (hwnd_ == nullptr || starting_ || !browser_process_lost_) return;
  // The question runs a loop of its own, in which the window may be closed and let go.
  const std::shared_ptr<EngineLifecycle> self = shared_from_this();
  const std::shared_ptr<Window> window = window_.lock();
  const Answer answer = ask_to_restart(hwnd_, title_);
  if (hwnd_ == nullptr) return;
  if (answer == Answer::first) {
    start_new_web_view();
  } else {
    DestroyWindow(hwnd_);
  }
}

// An update is never applied by itself in the middle of play: the browser process that runs now
// serves every web view of the profile until they all close, so applying it means reloading the
// table. The player is offered it once a popup could not be made after an update, the moment the
// update has cost them something and a restart is what mends it (a payment window that did not
// open can be opened again after it). Being idle on the lobby is no trigger: the shell cannot
// tell the lobby from a table, and a question out of the blue would interrupt play. Otherwise the
// update comes with the next start.
void EngineLifecycle::popup_not_made() {
  if (hwnd_ == nullptr || update_offer_wanted_ || !environment_watch_ ||
      !environment_watch_->runtime_updated()) {
    return;
  }
  update_offer_wanted_ = true;
  // In line with every other question of the program's windows, asked from the loop.
  std::weak_ptr<EngineLifecycle> weak = weak_from_this();
  questions().ask_in_turn(
      hwnd_,
      [weak] {
        if (const auto self = weak.lock()) self->offer_update_restart();
      },
      [weak] {
        if (const auto self = weak.lock()) self->update_offer_wanted_ = false;
      });
}

void EngineLifecycle::offer_update_restart() {
  if (hwnd_ == nullptr || !update_offer_wanted_) return;
  // The question runs a loop of its own, in which the window may be closed and let go.
  const std::shared_ptr<EngineLifecycle> self = shared_from_this();
  const std::shared_ptr<Window> window = window_.lock();
  const Answer answer = ask_to_apply_update(hwnd_, title_, nullptr);
  update_offer_wanted_ = false;
  log_event("engine.update-offer", {{"answer", answer == Answer::first    ? "restart"
                                               : answer == Answer::second ? "later"
                                                                          : "none"}});
  if (hwnd_ != nullptr && answer == Answer::first) restart_for_update();
}

// Microsoft's way to a new version: every web view of the old browser process closes (the
// popups with the window's), the browser process ends and lets go of the profile's folder
// (BrowserProcessExited), and only then is a new environment made; one made before would bind
// to the old browser again. The start page then leads back to the site; login links that come
// meanwhile wait in the queue, as after a lost browser process.
void EngineLifecycle::restart_for_update() {
  if (hwnd_ == nullptr || starting_ || browser_process_lost_ || !webview_) return;
  log_event("engine.update-restart", {{"version", runtime_version_}});
  std::shared_ptr<EnvironmentWatch> old_browser = environment_watch_;
  let_go(true);
  browser_process_lost_ = true;
  EngineStartPlan plan;
  plan.missing_runtime_is_final = false;  // the update may be swapping the runtime's folder
  plan.after_exit_of = std::move(old_browser);
  environment_watch_.reset();
  begin(std::move(plan));
}

}  // namespace shell::win32
