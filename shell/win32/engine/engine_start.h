// Making the runtime's environment and a controller in a window. The runtime may refuse for a
// while (a fresh install still setting itself up, an update that moved its folder, an earlier
// browser process of the profile still shutting down: ERROR_INVALID_STATE): a failure other than
// "the window is gone" (E_ABORT) is tried again with a fresh runtime lookup, driven by the message
// loop, until the attempts are used up.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/error.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/environment_watch.h"
#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

struct EngineParts {
  ComPtr<wv2::ICoreWebView2Environment> environment;
  ComPtr<wv2::ICoreWebView2Controller> controller;
  std::string version;  // of the runtime, as the environment reports it
};

struct EngineFailure {
  enum class Kind { no_runtime, would_not_start, window_gone };
  Kind kind = Kind::would_not_start;
  std::string version;  // of the runtime that was found, when one was
  HRESULT code = E_FAIL;
  Error error;
};

struct EngineStartPlan {
  int attempts = 60;
  UINT interval_ms = 200;
  // At the first start nothing installed means nothing to wait for; after a browser process has
  // gone an update may be swapping the runtime's folder, so an empty lookup is tried again too.
  bool missing_runtime_is_final = true;
  // After a browser process has gone: its environment, whose runtime says when that process has
  // let go of the profile's folder. The first attempt waits for that, or for exit_wait_ms where
  // the runtime never says it; the bounded tries then go on as ever.
  std::shared_ptr<EnvironmentWatch> after_exit_of;
  UINT exit_wait_ms = 10000;
};

class EngineStart : public std::enable_shared_from_this<EngineStart> {
 public:
  using Done = std::function<void(std::expected<EngineParts, EngineFailure>)>;

  // The first attempt reuses the environment given, if any. done is called once, from the
  // message loop, never inside begin().
  static std::shared_ptr<EngineStart> begin(HWND window, std::wstring user_data_folder,
                                            ComPtr<wv2::ICoreWebView2Environment> reuse,
                                            EngineStartPlan plan, Done done);
  ~EngineStart();
  EngineStart(const EngineStart&) = delete;
  EngineStart& operator=(const EngineStart&) = delete;

  // done is never called after this.
  void cancel();

 private:
  EngineStart(HWND window, std::wstring user_data_folder,
              ComPtr<wv2::ICoreWebView2Environment> reuse, EngineStartPlan plan, Done done);
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD);
  void schedule(UINT delay_ms);
  void browser_exit_heard();
  void attempt();
  void create_controller(ComPtr<wv2::ICoreWebView2Environment> environment);
  void failed(EngineFailure::Kind kind, HRESULT code, std::string what);
  void finish(std::expected<EngineParts, EngineFailure> outcome);

  HWND window_;
  std::wstring user_data_folder_;
  ComPtr<wv2::ICoreWebView2Environment> reuse_;
  EngineStartPlan plan_;
  Done done_;
  int attempts_ = 0;
  std::string version_;
  UINT_PTR timer_ = 0;
  bool waiting_for_exit_ = false;
};

}  // namespace shell::win32
