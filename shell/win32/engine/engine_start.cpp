#include "shell/win32/engine/engine_start.h"

#include <map>
#include <utility>

#include "shell/win32/engine/engine.h"
#include "shell/win32/text.h"

namespace shell::win32 {
namespace {

// Thread timers carry no data of their own: each names its start here.
std::map<UINT_PTR, std::weak_ptr<EngineStart>>& timers() {
  static std::map<UINT_PTR, std::weak_ptr<EngineStart>> by_id;
  return by_id;
}

// ERROR_INVALID_STATE also means "other options than the browser already running on the folder",
// which no try mends; but it is what the runtime answers while an earlier browser process of the
// folder shuts down (right after an update or a lost browser process), so it is tried again too.
bool worth_another_try(HRESULT code) {
  return code != E_ABORT;
}

}  // namespace

std::shared_ptr<EngineStart> EngineStart::begin(HWND window, std::wstring user_data_folder,
                                                ComPtr<wv2::ICoreWebView2Environment> reuse,
                                                EngineStartPlan plan, Done done) {
  std::shared_ptr<EngineStart> start(new EngineStart(
      window, std::move(user_data_folder), std::move(reuse), std::move(plan), std::move(done)));
  const std::shared_ptr<EnvironmentWatch>& watch = start->plan_.after_exit_of;
  if (watch && watch->tells_browser_exit() && !watch->browser_exited()) {
    // A new environment asked for while the old browser process still holds the folder would be
    // refused (ERROR_INVALID_STATE): the first try waits until the runtime says it is free.
    start->waiting_for_exit_ = true;
    std::weak_ptr<EngineStart> weak = start;
    watch->on_browser_exit([weak] {
      if (const auto waiting = weak.lock()) waiting->browser_exit_heard();
    });
    start->schedule(start->plan_.exit_wait_ms);
  } else {
    start->schedule(0);
  }
  return start;
}

void EngineStart::browser_exit_heard() {
  if (!std::exchange(waiting_for_exit_, false) || !done_) return;
  if (timer_ != 0) {
    KillTimer(nullptr, timer_);
    timers().erase(timer_);
    timer_ = 0;
  }
  schedule(0);
}

EngineStart::EngineStart(HWND window, std::wstring user_data_folder,
                         ComPtr<wv2::ICoreWebView2Environment> reuse, EngineStartPlan plan,
                         Done done)
    : window_(window),
      user_data_folder_(std::move(user_data_folder)),
      reuse_(std::move(reuse)),
      plan_(std::move(plan)),
      done_(std::move(done)) {}

EngineStart::~EngineStart() {
  cancel();
}

void EngineStart::cancel() {
  done_ = nullptr;
  if (timer_ != 0) {
    KillTimer(nullptr, timer_);
    timers().erase(timer_);
    timer_ = 0;
  }
}

void EngineStart::schedule(UINT delay_ms) {
  timer_ = SetTimer(nullptr, 0, delay_ms, &EngineStart::on_timer);
  if (timer_ == 0) {
    failed(EngineFailure::Kind::would_not_start, HRESULT_FROM_WIN32(GetLastError()),
           "WebView2: timer");
    return;
  }
  timers()[timer_] = weak_from_this();
}

void CALLBACK EngineStart::on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  const auto found = timers().find(id);
  if (found == timers().end()) return;
  const std::shared_ptr<EngineStart> start = found->second.lock();
  timers().erase(found);
  if (!start || start->timer_ != id) return;
  start->timer_ = 0;
  start->attempt();
}

void EngineStart::attempt() {
  waiting_for_exit_ = false;
  if (!done_) return;
  ++attempts_;
  if (reuse_) {
    create_controller(std::move(reuse_));
    return;
  }
  // Looked up anew each time: an update may have moved the runtime meanwhile.
  const auto runtime = find_webview2_runtime();
  if (!runtime) {
    version_.clear();
    failed(EngineFailure::Kind::no_runtime, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
           "the Microsoft Edge WebView2 Runtime is not installed");
    return;
  }
  version_ = to_utf8(runtime->version);
  std::weak_ptr<EngineStart> weak = weak_from_this();
  const int attempt = attempts_;
  auto started = create_environment(
      *runtime, user_data_folder_,
      [weak, attempt](HRESULT result, ComPtr<wv2::ICoreWebView2Environment> environment) {
        const auto start = weak.lock();
        if (!start || !start->done_ || start->attempts_ != attempt) return;
        if (FAILED(result) || !environment) {
          start->failed(EngineFailure::Kind::would_not_start, FAILED(result) ? result : E_POINTER,
                        "WebView2: environment");
          return;
        }
        start->create_controller(std::move(environment));
      });
  if (!started) {
    failed(EngineFailure::Kind::would_not_start, started.error(), "WebView2: environment");
  }
}

void EngineStart::create_controller(ComPtr<wv2::ICoreWebView2Environment> environment) {
  std::weak_ptr<EngineStart> weak = weak_from_this();
  const int attempt = attempts_;
  // Shared with the completion, which keeps the environment the controller belongs to.
  auto kept = std::make_shared<ComPtr<wv2::ICoreWebView2Environment>>(std::move(environment));
  auto handler = make_handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              wv2::IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak, attempt, kept](HRESULT result, wv2::ICoreWebView2Controller* controller) {
        const auto start = weak.lock();
        if (!start || !start->done_ || start->attempts_ != attempt) return S_OK;
        if (FAILED(result) || controller == nullptr) {
          start->failed(EngineFailure::Kind::would_not_start, FAILED(result) ? result : E_POINTER,
                        "WebView2: controller");
          return S_OK;
        }
        start->finish(EngineParts{std::move(*kept),
                                  ComPtr<wv2::ICoreWebView2Controller>::retain(controller),
                                  start->version_});
        return S_OK;
      });
  wv2::ICoreWebView2Environment* env = kept->get();
  const HRESULT hr = env->lpVtbl->CreateCoreWebView2Controller(env, window_, handler.get());
  if (FAILED(hr)) failed(EngineFailure::Kind::would_not_start, hr, "WebView2: controller");
}

void EngineStart::failed(EngineFailure::Kind kind, HRESULT code, std::string what) {
  if (!done_) return;
  const bool window_gone = code == E_ABORT || !IsWindow(window_);
  const bool final =
      window_gone || !worth_another_try(code) || attempts_ >= plan_.attempts ||
      (kind == EngineFailure::Kind::no_runtime && attempts_ == 1 && plan_.missing_runtime_is_final);
  if (!final) {
    schedule(plan_.interval_ms);
    return;
  }
  EngineFailure failure;
  failure.kind = window_gone ? EngineFailure::Kind::window_gone : kind;
  failure.version = version_;
  failure.code = code;
  if (kind == EngineFailure::Kind::no_runtime) {
    failure.error = Error{std::move(what)};
  } else {
    const std::string runtime = "the Microsoft Edge WebView2 Runtime" +
                                (version_.empty() ? std::string() : " " + version_) +
                                " would not start: ";
    failure.error = error_from_hresult(runtime + what, code);
  }
  finish(std::unexpected(std::move(failure)));
}

void EngineStart::finish(std::expected<EngineParts, EngineFailure> outcome) {
  // Taken first: done may drop the last reference to this start.
  Done done = std::exchange(done_, nullptr);
  if (done) done(std::move(outcome));
}

}  // namespace shell::win32
