// One top-level window with its WebView2 controller: the window's messages, the web view's events
// turned into the front's handlers, and the window operations.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/config.h"
#include "shell/platform.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/engine_start.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/window/browser_keys.h"
#include "shell/win32/window/window_icons.h"

namespace shell::win32 {

class Popups;
class Downloads;
class PermissionQuestion;

class WebviewHost : public std::enable_shared_from_this<WebviewHost> {
 public:
  struct Context {
    const AppConfig* config = nullptr;
    HICON icon = nullptr;                        // the default window icon, not owned
    std::function<void(WindowId)> on_destroyed;  // after the window is gone
    std::wstring user_data_folder;               // the web view's profile
    // The environment the windows of the process share: a window whose engine starts takes it,
    // or puts the one it made here; one whose browser process has gone takes its own out.
    ComPtr<wv2::ICoreWebView2Environment>* environment = nullptr;
    int icon_resource = 0;  // the icon group the default icon came from, for each window's DPI
  };

  // Creates and shows the window (the web view comes with attach()).
  static Result<std::shared_ptr<WebviewHost>> create(PlatformWindow window, Context context);
  ~WebviewHost();
  WebviewHost(const WebviewHost&) = delete;
  WebviewHost& operator=(const WebviewHost&) = delete;

  // Starts making the web view in the window; done() turns true once it is ready or failed.
  void start_engine();
  bool done() const { return ready_ || failure_.has_value() || hwnd_ == nullptr; }
  // The user closed the window before its web view was ready (no failure of ours).
  bool closed_early() const { return hwnd_ == nullptr && !failure_.has_value(); }
  Status outcome() const;
  // Why the web view could not be made, once done() and not closed early.
  const std::optional<EngineFailure>& failure() const { return failure_; }
  void destroy();
  // Destroys the window without telling anyone (a window whose build failed was never announced).
  void discard();

  Result<std::string> current_url() const;
  Status evaluate_script(const std::string& script) const;
  Status evaluate_script(const std::string& script, ScriptResultHandler on_result) const;
  Status unminimize() const;
  Status show() const;
  Status set_focus() const;

  // What the page-recovery rule asks of the window (platform.h).
  Status load_url(const std::string& address);
  Status show_error_page(const std::string& failed_address);
  Status show_hang_question();
  Status hide_hang_question();
  // Only after the browser process has gone (EngineEvent::engine_gone).
  Status restart_engine_after_loss();

  // The window class of that background colour (registered once, kept for the process).
  static Result<std::wstring> window_class(std::optional<Rgba> background);

 private:
  explicit WebviewHost(PlatformWindow window, Context context);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  void on_engine(std::expected<EngineParts, EngineFailure> started);
  Status adopt(EngineParts parts);
  Status add_event_handlers();
  void remove_event_handlers();
  Status add_document_scripts();
  void on_document_script_added(unsigned engine, HRESULT result);
  void navigate_to_start_page();
  void fail_build(std::string what, HRESULT code);
  HRESULT on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_navigation_completed(wv2::ICoreWebView2NavigationCompletedEventArgs* args);
  void show_error_page_for_failed_load(const std::string& address);
  HRESULT on_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) const;
  HRESULT on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args);
  // Reported once the runtime's handler has returned.
  void report(EngineEvent event);
  // A script that only a responding page answers.
  void probe_responsiveness();
  void on_probe_answered(unsigned engine);
  void put_hang_question();
  // The browser process has gone: the window gets a new environment and web view of its own.
  void restart_engine();
  void let_go_of_engine();
  void engine_not_restarted();
  void offer_restart();
  WindowIconSource icons() const { return {context_.icon, context_.icon_resource}; }

  PlatformWindow window_;
  // What the window keeps of its settings once build_window has returned.
  std::string label_;
  std::string title_;
  std::vector<InitScript> init_scripts_;
  std::optional<LogicalSize> min_size_;
  std::optional<LogicalSize> max_size_;
  std::optional<Rgba> background_;
  Context context_;

  HWND hwnd_ = nullptr;
  ComPtr<wv2::ICoreWebView2Environment> environment_;
  std::shared_ptr<EnvironmentWatch> environment_watch_;  // kept past a lost browser process
  ComPtr<wv2::ICoreWebView2Controller> controller_;
  ComPtr<wv2::ICoreWebView2> webview_;
  std::shared_ptr<EngineStart> starting_;
  std::string runtime_version_;  // of the runtime the web view runs on
  unsigned engine_ = 0;          // counts the web views made in this window
  bool ready_ = false;
  bool engine_gone_ = false;  // its browser process has gone; a new one is on its way
  bool page_gone_ = false;    // the main frame's renderer ended; nothing loaded since
  bool unresponsive_ = false;
  bool probing_ = false;
  bool hang_question_wanted_ = false;
  HWND hang_dialog_ = nullptr;
  // The built-in error page, filled, while it is to be served; its own load is reported to nobody.
  std::optional<std::string> error_page_text_;
  std::vector<UINT64> quiet_;
  std::optional<EngineFailure> failure_;
  std::size_t scripts_pending_ = 0;  // document scripts whose registration has not answered

  // Every registration made on the web view, so that each can be removed when the window goes.
  struct Registration {
    HRESULT(STDMETHODCALLTYPE* remove)(wv2::ICoreWebView2*, wv2::EventRegistrationToken);
    wv2::EventRegistrationToken token;
  };
  std::vector<Registration> registrations_;

  // Navigations the host cancelled: their failed completion leaves the page as it was.
  std::vector<UINT64> cancelled_;
  // The last finished load of the main frame ended in an engine error page.
  bool error_page_ = false;
  // The main frame's last navigation that started, by id: what a failed one was loading.
  std::pair<UINT64, std::string> started_;
  // The address whose load last failed on the network, and how many tries of it failed in a row
  // before that one: the error page shown for it waits longer before trying it again.
  std::string failed_address_;
  unsigned failed_tries_ = 0;
  std::shared_ptr<Popups> popups_;  // the windows its pages opened
  // The runtime's questions: the downloads its pages start, the permissions they ask for.
  std::shared_ptr<Downloads> downloads_;
  std::shared_ptr<PermissionQuestion> permissions_;
  BrowserKeys keys_;
};

}  // namespace shell::win32
