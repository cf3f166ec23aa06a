// What a backend (GTK + WebKitGTK, Win32 + WebView2, or the recording backend of the unit tests)
// implements. The program never includes this: it talks to app.h and window.h only. The front
// (app.cpp) holds the platform-neutral rules once; a backend only forwards to its platform.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/config.h"
#include "shell/error.h"
#include "shell/window.h"
#include "shell/window_place.h"

namespace shell {

// Events a backend raises towards the front. Both are called on the event-loop thread.
class PlatformEvents {
 public:
  virtual void second_launch(LaunchRecord record) = 0;
  // Links the operating system opened with the program while it runs (not via a second launch).
  virtual void open_urls(std::vector<std::string> urls) = 0;
  // A window built by build_window is gone; lookups by its label no longer find it.
  virtual void window_closed(WindowId window) = 0;

 protected:
  ~PlatformEvents() = default;
};

// A popup as the front knows it (PlatformWindow::popup_opened).
struct PlatformPopup {
  WindowId id = 0;
  std::function<void(EngineEvent)> on_engine_event;
};

// A window as the backend sees it: the settings plus the handlers in raw-address form, in three
// groups, each filled by one adapter of the front (window_adapters.h), which parses addresses and
// applies the rules (empty new-window address, unparsable addresses).
struct PlatformWindow {
  WindowId id = 0;
  const WindowSettings* settings = nullptr;  // valid during build_window only
  std::string start_url;                     // absolute address of the start page
  std::string error_page_url;   // absolute address of the built-in error page, or empty
  std::string error_page_html;  // its text, with the placeholder still in it

  // ---- Navigations (hear_navigations) ----
  // The main frame's; may act. user_initiated: the engine says the player asked for it. The
  // front counts the hand-outs nobody asked for (hand_out_gate.h) with the two calls below.
  std::function<bool(std::string_view url, bool user_initiated)> on_navigation;
  std::function<bool(std::string_view url)> on_frame_navigation;  // never acts
  std::function<NavigationOutcome(std::string_view url)> preview_navigation;
  // The main frame committed a new document; the player clicked or typed in the page.
  std::function<void()> page_loaded;
  std::function<void()> player_input;

  // ---- Popups (hear_popups) ----
  // A popup's main frame (popups: WindowSettings). Unparsable addresses are refused there.
  std::function<bool(std::string_view url, bool user_initiated)> on_popup_navigation;
  std::function<NavigationOutcome(std::string_view url, bool user_initiated)>
      preview_popup_navigation;
  // The title of a popup showing that address.
  std::function<std::string(std::string_view url)> popup_title;
  std::function<NewWindowResponse(std::string_view url, const NewWindowFeatures&)> on_new_window;
  // A popup opens (of the window's pages or of its popups' pages): the id under which it takes the
  // recovery operations below (and current_url: the address it shows), and where its engine
  // events go, raised as the window's are. Unset, or no handler: the popup reports nothing.
  std::function<PlatformPopup()> popup_opened;

  // ---- Page events (hear_page_events) ----
  std::function<void(std::string_view url, PageLoadEvent)> on_page_load;
  std::function<PermissionDecision(std::string_view url, PermissionKind)> on_permission_request;
  // What the engine says about its processes (EngineEvent in window.h); raise it on the event-loop
  // thread, outside any call of the operations below.
  std::function<void(EngineEvent)> on_engine_event;
  // Every page call is checked with this before anything runs.
  std::function<bool(const PageCall&)> is_page_call_allowed;
  // Set when the window keeps its place (WindowSettings::keep_place): where it was when it last
  // closed, if anywhere. The backend opens the window as fit_window_place(saved_place, its
  // monitors) says (its own default place when that gives none), and logs the outcome.
  std::optional<WindowPlace> saved_place;
  // Set when the window keeps its place: called once as the window closes (before it is
  // destroyed), with its normal rectangle and whether it is maximized; full screen is not kept.
  std::function<void(const WindowPlace&)> keep_place;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The process's arguments, the program path first.
  virtual std::vector<std::string> command_line() = 0;

  // Creates the event loop on the calling thread, which becomes the event-loop thread.
  // Fails when the window system cannot be reached.
  virtual Status create_event_loop(const AppConfig& config) = 0;

  // Single-instance extension. In a second launch: hands the launch record to the running
  // instance and ends the process with status 0 (does not return). In the first instance: starts
  // listening and later raises events.second_launch on the event-loop thread.
  virtual Status start_single_instance(const AppConfig& config, PlatformEvents& events) = 0;
  virtual Status start_link_extension(const AppConfig& config, PlatformEvents& events) = 0;
  virtual Status start_opener_extension(const AppConfig& config) = 0;

  // Runs the loop; on_start is called once on the event-loop thread as it starts. Ends the
  // process when the last window has closed. Never returns.
  [[noreturn]] virtual void run(std::function<void()> on_start) = 0;

  virtual bool on_event_loop_thread() const = 0;
  // Carries a task to the event-loop thread, in order. False when the loop cannot take it; the
  // task is then destroyed without running.
  virtual bool post(std::function<void()> task) = 0;

  // The absolute address of a built-in page, e.g. "kestrova://localhost/index.html".
  virtual std::string local_page_url(std::string_view path) const = 0;

  // Window operations, all on the event-loop thread.
  virtual Status build_window(PlatformWindow window) = 0;
  // Fails while the window shows an engine error page (see PageLoadEvent::failed).
  virtual Result<std::string> current_url(WindowId window) = 0;
  virtual Status evaluate_script(WindowId window, const std::string& script) = 0;
  // As evaluate_script; when accepted, on_result is called once, later, on the event-loop thread.
  virtual Status evaluate_script(WindowId window, const std::string& script,
                                 ScriptResultHandler on_result) = 0;
  virtual Status unminimize(WindowId window) = 0;
  virtual Status show(WindowId window) = 0;
  virtual Status set_focus(WindowId window) = 0;

  // The page-recovery seam. A backend reports through PlatformWindow::on_engine_event what its
  // engine says (window.h, EngineEvent) and carries out these operations, which the program's one
  // rule asks for in answer (WebviewWindow's of the same names; window.h says what each does):
  // - page_process_gone: the main frame's page process ended (WebKitGTK: web-process-terminated,
  //   unless the backend ended it; WebView2: ProcessFailed, render process exited, main frame).
  //   Until the next load the window has no page: current_url fails, so links wait in the queue.
  // - page_unresponsive / page_responsive: is-web-process-responsive / ProcessFailed with
  //   RenderProcessUnresponsive, repeated every few seconds while it lasts; responsive again.
  // - engine_gone (WebView2's browser process exited): the rule answers restart_engine.
  // - hang_wait / hang_reload: the answers to show_hang_question's question.
  // The rule answers with load_url (or the start page through it), end_page_process then load_url,
  // show_error_page, show_hang_question / hide_hang_question and restart_engine. Popups report
  // and take the same under their own ids (PlatformWindow::popup_opened). Raise the events
  // on the event-loop thread; on WebView2 post them out of the runtime's handler first, so that no
  // operation (nor a modal loop) runs inside it. A backend that cannot do an operation keeps the
  // default, which refuses.
  virtual Status load_url(WindowId window, const std::string& address);
  virtual Status end_page_process(WindowId window);
  // `failed_address` goes into the page through fill_error_page (error_page.h).
  virtual Status show_error_page(WindowId window, const std::string& failed_address);
  // The texts come from ui_text.h, in choose_language(the system's preferred UI languages).
  virtual Status show_hang_question(WindowId window);
  virtual Status hide_hang_question(WindowId window);
  virtual Status restart_engine(WindowId window);

  // The per-user folder of the client's own files (the event log's "logs" folder): Linux
  // $XDG_STATE_HOME/<package name> (default ~/.local/state), Windows %LOCALAPPDATA%\<identifier>.
  // Not made here. Empty: there is none, and nothing is kept.
  virtual std::filesystem::path state_folder(const AppConfig& config) const;

  virtual Status register_link_scheme(std::string_view scheme) = 0;
  // The address arrives encoded for the hand-off (handoff_address.h).
  virtual Status open_url(std::string_view address) = 0;
};

}  // namespace shell
