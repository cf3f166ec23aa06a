// A shell backend that records what the front asks of it and lets a test play the platform's
// part: page loads, navigations, new-window requests, link notifications, second launches. The
// test thread is the event-loop thread; work carried to it from other threads waits in a task
// queue that the test serves explicitly, so cross-thread tests are deterministic.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/config.h"
#include "shell/error.h"
#include "shell/platform.h"
#include "shell/window.h"

namespace kestrova::recording {

// Thrown by the recorded run() (which must not return) after it has kept on_start. It ends
// App::run() in a test; start_loop() then plays the loop's start on the calling thread.
struct RunIntercepted {};

// What build_window received. The settings pointer is only valid during the call, so the fields
// are copied; the raw handlers are the front's, taking unparsed addresses.
struct WindowRecord {
  shell::WindowId id = 0;
  std::string label;
  std::string start_page;
  std::string start_url;
  std::string title;
  shell::LogicalSize inner_size;
  std::optional<shell::LogicalSize> min_inner_size;
  std::optional<shell::LogicalSize> max_inner_size;
  bool centered = false;
  std::optional<shell::Rgba> background;
  std::vector<shell::InitScript> init_scripts;
  bool has_navigation_handler = false;
  bool has_new_window_handler = false;
  bool has_page_load_handler = false;
  std::string error_page;
  std::string error_page_url;
  std::string error_page_html;
  std::function<bool(std::string_view, bool)> on_navigation;
  std::function<bool(std::string_view)> on_frame_navigation;
  std::function<shell::NavigationOutcome(std::string_view)> preview_navigation;
  std::function<void()> page_loaded;
  std::function<void()> player_input;
  std::function<bool(std::string_view, bool)> on_popup_navigation;
  std::function<shell::NavigationOutcome(std::string_view, bool)> preview_popup_navigation;
  std::function<std::string(std::string_view)> popup_title;
  std::vector<shell::WebHost> main_frame_web_hosts;
  std::function<shell::NewWindowResponse(std::string_view, const shell::NewWindowFeatures&)>
      on_new_window;
  std::function<void(std::string_view, shell::PageLoadEvent)> on_page_load;
  std::function<shell::PermissionDecision(std::string_view, shell::PermissionKind)>
      on_permission_request;
  std::function<bool(const shell::PageCall&)> is_page_call_allowed;
  std::function<void(shell::EngineEvent)> on_engine_event;
  bool has_engine_event_handler = false;
  std::function<shell::PlatformPopup()> popup_opened;
  std::optional<shell::WindowPlace> saved_place;
  std::function<void(const shell::WindowPlace&)> keep_place;
};

struct WindowOp {
  shell::WindowId window = 0;
  // "unminimize", "show", "set_focus"; the page-recovery operations by name, an address after a
  // space where they take one ("load_url https://…", "show_error_page "), "end_page_process",
  // "show_hang_question", "hide_hang_question", "restart_engine".
  std::string op;
  friend bool operator==(const WindowOp&, const WindowOp&) = default;
};

struct Evaluation {
  shell::WindowId window = 0;
  std::string script;
  bool accepted = true;
  bool wants_result = false;
};

class Recorder {
 public:
  // ---- what the platform answers (set before the front asks) ----
  void set_command_line(std::vector<std::string> args);
  void fail_event_loop(std::string why);
  void fail_extension(std::string name, std::string why);  // "single_instance", "link", "opener"
  void fail_build_window(std::string why);
  void fail_register_scheme(std::string why);
  void refuse_window_op(std::string op);  // "unminimize", "show" or "set_focus"
  void set_current_url(shell::Result<std::string> url);
  // The per-user state folder; empty (the default): none, so nothing is kept and no log is
  // written.
  void set_state_folder(std::filesystem::path folder);
  std::filesystem::path state_folder() const;
  // What happens to work posted to the loop from another thread.
  enum class Posting { run, refuse, drop_unrun };
  void set_posting(Posting posting);
  // Called on every evaluation request before it is answered; an error refuses the request.
  void on_evaluate(std::function<shell::Status(const std::string& script)> answer);
  // What the page makes of an accepted script that wants its result: asked when the engine runs
  // it, i.e. when the task posted for it runs (pump). Without one every script completes "true".
  void on_script_result(std::function<shell::Result<std::string>(const std::string& script)> run);

  // ---- what the front asked, in order ----
  std::vector<std::string> log() const;  // "create_event_loop", "start_link_extension", ...
  std::vector<std::string> started_extensions() const;
  std::vector<WindowRecord> windows() const;
  std::vector<Evaluation> evaluations() const;
  std::vector<std::string> accepted_scripts() const;
  std::vector<WindowOp> window_ops() const;
  std::vector<std::string> opened() const;  // addresses handed to open_url
  std::vector<std::string> registered_schemes() const;
  int current_url_queries() const;
  void clear_records();  // forgets evaluations, window operations and opened addresses

  // ---- playing the platform ----
  // app.run() up to the recorded run(), then the loop's start (the setup hook) on this thread.
  void start_loop(shell::App& app);
  // The first window's raw handlers, called as the engine would (on this, the loop thread).
  bool navigate(std::string_view url, bool user_initiated = true);  // the main frame's
  // A new document in the main frame; the player's click or key in the page.
  void page_loaded();
  void player_input();
  // A popup's main frame, and the title of a popup showing url.
  bool navigate_popup(std::string_view url, bool user_initiated);
  shell::NavigationOutcome preview_popup_navigation(std::string_view url, bool user_initiated);
  std::string popup_title(std::string_view url);
  bool navigate_frame(std::string_view url);
  shell::NavigationOutcome preview_navigation(std::string_view url);
  shell::NewWindowResponse request_new_window(std::string_view url, bool user_initiated = true);
  // A permission request of the page showing `page_url`.
  shell::PermissionDecision request_permission(std::string_view page_url,
                                               shell::PermissionKind kind);
  // Also makes url the current URL; a failed load makes the current URL fail (an error page).
  void page_load(std::string_view url, shell::PageLoadEvent event);
  void finish_load(std::string_view url);  // started, then finished
  // What the engine says of the first window's page (the hang question's answers too).
  void raise_engine_event(shell::EngineEvent event);
  // The engine opens a popup for the first window's page: its id and its engine-event handler.
  shell::PlatformPopup open_popup();
  void raise_open_urls(std::vector<std::string> urls);
  void raise_second_launch(shell::LaunchRecord record);
  // Runs work on a new thread while this thread serves the tasks posted to the loop; returns
  // when work has ended and every posted task has run.
  void run_off_loop(std::function<void()> work);
  // Runs the tasks posted so far.
  void pump();

  // ---- the Platform side, called by RecordingPlatform ----
  std::vector<std::string> command_line();
  shell::Status create_event_loop();
  shell::Status start_extension(const std::string& name, shell::PlatformEvents* events);
  void keep_on_start(std::function<void()> on_start);
  bool on_event_loop_thread() const;
  bool post(std::function<void()> task);
  shell::Status build_window(shell::PlatformWindow window);
  shell::Result<std::string> current_url(shell::WindowId window);
  shell::Status evaluate_script(shell::WindowId window, const std::string& script);
  shell::Status evaluate_script(shell::WindowId window, const std::string& script,
                                shell::ScriptResultHandler on_result);
  shell::Status window_op(shell::WindowId window, std::string op);
  shell::Status register_link_scheme(std::string_view scheme);
  shell::Status open_url(std::string_view address);

 private:
  WindowRecord first_window() const;
  shell::PlatformEvents* events() const;

  mutable std::mutex mutex_;
  std::condition_variable tasks_changed_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id loop_thread_;
  std::function<void()> on_start_;
  shell::PlatformEvents* events_ = nullptr;

  std::vector<std::string> command_line_{"/opt/kestrova/kestrova-poker"};
  std::optional<std::string> event_loop_failure_;
  std::optional<std::pair<std::string, std::string>> extension_failure_;
  std::optional<std::string> build_window_failure_;
  std::optional<std::string> register_scheme_failure_;
  std::filesystem::path state_folder_;
  std::set<std::string> refused_ops_;
  shell::Result<std::string> current_url_ = shell::fail("no page loaded yet");
  std::function<shell::Status(const std::string&)> evaluate_answer_;
  std::function<shell::Result<std::string>(const std::string&)> script_result_;
  Posting posting_ = Posting::run;

  std::vector<std::string> log_;
  std::vector<std::string> started_extensions_;
  std::vector<WindowRecord> windows_;
  std::vector<Evaluation> evaluations_;
  std::vector<WindowOp> window_ops_;
  std::vector<std::string> opened_;
  std::vector<std::string> registered_schemes_;
  int current_url_queries_ = 0;
};

// The next shell::Builder::create() builds over this recorder (once); without one it makes a
// fresh recorder nobody watches.
void use_for_next_builder(std::shared_ptr<Recorder> recorder);

// A Platform forwarding to a recorder.
std::unique_ptr<shell::Platform> make_platform(std::shared_ptr<Recorder> recorder);

// The resource id last passed to shell::load_app_icon, or 0.
int last_icon_request();

// The icon shell::load_app_icon gives: 2 by 1 pixels, red then blue.
shell::WindowIcon test_icon();

}  // namespace kestrova::recording
