// The program's main window: a top-level window with its web view, its window procedure, what its
// web view's events mean for the front (PlatformWindow's handlers), and the window operations the
// front and the page-recovery rule call. The engine's start and restart are EngineLifecycle's, the
// main frame's load bookkeeping MainFrameLoads'; the popups its pages open are Popups'. It touches
// its own window, its web view, and the front only through PlatformWindow.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/config.h"
#include "shell/error_page.h"
#include "shell/platform.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/engine_start.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/window/browser_keys.h"
#include "shell/win32/window/certificate_errors.h"
#include "shell/win32/window/context_menu.h"
#include "shell/win32/window/engine_lifecycle.h"
#include "shell/win32/window/event_registrations.h"
#include "shell/win32/window/hang_question.h"
#include "shell/win32/window/main_frame_loads.h"
#include "shell/win32/window/page_gestures.h"
#include "shell/win32/window/window_icons.h"

namespace shell::win32 {

class Popups;
class Downloads;
class PermissionQuestion;

class MainWindow : public EngineLifecycle::Window, public std::enable_shared_from_this<MainWindow> {
 public:
  struct Context {
    const AppConfig* config = nullptr;
    HICON icon = nullptr;                        // the default window icon, not owned
    std::function<void(WindowId)> on_destroyed;  // after the window is gone
    std::wstring user_data_folder;               // the web view's profile
    // The environment the windows of the process share (EngineLifecycle).
    ComPtr<wv2::ICoreWebView2Environment>* environment = nullptr;
    int icon_resource = 0;  // the icon group the default icon came from, for each window's DPI
  };

  // Creates and shows the window (the web view comes with start_engine()).
  static Result<std::shared_ptr<MainWindow>> create(PlatformWindow window, Context context);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Starts making the web view in the window; done() turns true once it is ready or failed.
  void start_engine();
  bool done() const;
  // The user closed the window before its web view was ready (no failure of ours).
  bool closed_early() const;
  Status outcome() const;
  // Why the web view could not be made, once done() and not closed early.
  const std::optional<EngineFailure>& failure() const { return engine_lifecycle_->failure(); }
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
  Status show_hang_question() { return hang_question_->show(); }
  Status hide_hang_question() { return hang_question_->hide(); }
  // Only after the browser process was lost (EngineEvent::engine_gone).
  Status restart_after_lost_browser_process() { return engine_lifecycle_->restart_after_loss(); }

  // The window class of that background colour (registered once, kept for the process).
  static Result<std::wstring> window_class(std::optional<Rgba> background);

 private:
  explicit MainWindow(PlatformWindow window, Context context);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void on_destroy();

  // EngineLifecycle::Window
  void set_up_web_view() override;
  void let_go_of_web_view(bool alive) override;

  void set_background_colour();
  void make_popups();
  Status add_event_handlers();
  WebViewEventHandlers event_handlers();
  void remove_event_handlers();
  Status add_document_scripts();
  void on_document_script_added(unsigned generation, HRESULT result);
  void navigate_to_start_page();
  void fail_build(const std::string& what, HRESULT code) {
    engine_lifecycle_->build_failed(what, code);
  }
  HRESULT on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_navigation_completed(wv2::ICoreWebView2NavigationCompletedEventArgs* args);
  void show_error_page_for_failed_load(const std::string& address, ErrorPageRetry retry);
  HRESULT on_new_window(wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args);
  // Reported once the runtime's handler has returned.
  void report(EngineEvent event);
  HRESULT on_content_loading(wv2::ICoreWebView2ContentLoadingEventArgs* args);
  std::shared_ptr<HangQuestion> make_hang_question();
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
  std::shared_ptr<EngineLifecycle> engine_lifecycle_;  // the web view and what it runs on
  bool page_gone_ = false;  // the main frame's renderer ended; nothing loaded since
  std::shared_ptr<HangQuestion> hang_question_;
  // The built-in error page, filled, while it is to be served; its own load is reported to nobody.
  std::optional<std::string> error_page_text_;
  MainFrameLoads loads_;
  std::size_t scripts_pending_ = 0;  // document scripts whose registration has not answered

  EventRegistrations registrations_;  // the web view's events the window hears

  std::shared_ptr<Popups> popups_;  // the windows its pages opened
  // The runtime's questions: the downloads its pages start, the permissions they ask for.
  std::shared_ptr<Downloads> downloads_;
  std::shared_ptr<PermissionQuestion> permissions_;
  BrowserKeys keys_;
  ContextMenu context_menu_;
  CertificateErrors certificate_errors_;
  PageGestures gestures_;  // the page's word of the player's clicks, for downloads
};

}  // namespace shell::win32
