#include "shell/win32/window/engine_lifecycle.h"

#include <utility>

#include "shell/win32/engine/engine_dialogs.h"
#include "shell/win32/text.h"

namespace shell::win32 {
namespace {

// Posted so that the question's loop runs after the runtime's handler has returned.
constexpr UINT WM_ASK_TO_RESTART = WM_APP + 0x161;

}  // namespace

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

bool EngineLifecycle::handle(UINT message) {
  if (message != WM_ASK_TO_RESTART) return false;
  offer_restart();
  return true;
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
      restart_failed();
    } else if (!failure_) {
      failure_ = std::move(started.error());
    }
    return;
  }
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

void EngineLifecycle::let_go() {
  // The old objects are dead: their calls would only fail, and the runtime has let go of our
  // handlers itself.
  if (const auto window = window_.lock()) window->let_go_of_web_view();
  webview_.reset();
  controller_.reset();
  if (shared_environment_ != nullptr && shared_environment_->get() == environment_.get()) {
    shared_environment_->reset();
  }
  environment_.reset();
}

void EngineLifecycle::start_new_web_view() {
  if (hwnd_ == nullptr || starting_) return;
  let_go();
  browser_process_lost_ = true;
  EngineStartPlan plan;
  plan.missing_runtime_is_final = false;
  plan.after_exit_of = std::move(environment_watch_);
  begin(std::move(plan));
}

void EngineLifecycle::restart_failed() {
  if (controller_) controller_.get()->lpVtbl->Close(controller_.get());
  let_go();
  browser_process_lost_ = true;
  PostMessageW(hwnd_, WM_ASK_TO_RESTART, 0, 0);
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

}  // namespace shell::win32
