// The Linux backend: GTK 3 windows, WebKitGTK 4.1 web views, a Unix socket for the single
// instance and the XDG directories for link registration.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/downloads.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/navigation_memory.h"
#include "shell/gtk/page_process.h"
#include "shell/gtk/permission_bar.h"
#include "shell/gtk/popup_window.h"
#include "shell/platform.h"

namespace shell::gtk {

class SingleInstanceServer;

// One window built by build_window, with its web view and the front's handlers.
struct WindowState {
  class GtkPlatform* platform = nullptr;
  WindowId id = 0;
  std::string label;
  PlatformWindow handlers;
  GtkWidget* window = nullptr;  // a toplevel: GTK owns it until it is destroyed
  WebKitWebView* view = nullptr;
  GRef<WebKitUserContentManager> content;
  PermissionQuestion question;
  HangQuestion hang;

  // The main frame's current load, as the engine's signals tell it.
  bool provisional = false;         // a main-frame load started and shows nothing of its own yet
  bool main_decided = false;        // the navigation rule has had its say on this load
  bool page_stays = false;          // the failed load was refused: the page before it stays
  bool load_failed = false;         // load-failed came; the FINISHED that follows reports it
  bool error_load_pending = false;  // our error page is loading in place of a failed load
  bool error_page = false;          // an error page shows (ours, or an HTTP error document)
  std::string failed_uri;           // what the error page offers to try again
  // The page's process ended; the view has no page until the next document commits.
  bool page_gone = false;

  // Whether the player asked for a navigation, as its navigation action said, kept by address
  // until the main frame's rule runs at its response or failure (navigation_memory.h).
  GestureMemory gestures;
  DownloadPermits downloads;
  // What the windows its pages open get from this window (popup_window.h).
  std::shared_ptr<const PopupRules> popup_rules;

  // Navigations that may turn out to be the main frame's, waiting until the main-frame filter
  // is in place (only while it is being compiled, just after the window was built).
  bool filter_pending = false;
  std::vector<GRef<WebKitPolicyDecision>> held_decisions;
};

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  std::vector<std::string> command_line() override;
  Status create_event_loop(const AppConfig& config) override;
  Status start_single_instance(const AppConfig& config, PlatformEvents& events) override;
  Status start_link_extension(const AppConfig& config, PlatformEvents& events) override;
  Status start_opener_extension(const AppConfig& config) override;
  [[noreturn]] void run(std::function<void()> on_start) override;
  bool on_event_loop_thread() const override;
  bool post(std::function<void()> task) override;
  std::string local_page_url(std::string_view path) const override;

  Status build_window(PlatformWindow window) override;
  Result<std::string> current_url(WindowId window) override;
  Status evaluate_script(WindowId window, const std::string& script) override;
  Status evaluate_script(WindowId window, const std::string& script,
                         ScriptResultHandler on_result) override;
  Status unminimize(WindowId window) override;
  Status show(WindowId window) override;
  Status set_focus(WindowId window) override;
  Status load_url(WindowId window, const std::string& address) override;
  Status end_page_process(WindowId window) override;
  Status show_error_page(WindowId window, const std::string& failed_address) override;
  Status show_hang_question(WindowId window) override;
  Status hide_hang_question(WindowId window) override;

  Status register_link_scheme(std::string_view scheme) override;
  Status open_url(std::string_view address) override;

  // Called by the window's signal handlers.
  void window_destroyed(WindowId id);
  // Raises the event towards the front from the loop, after the engine's signal has returned.
  void raise_engine_event(WindowId id, EngineEvent event);
  NotificationAnswers& notification_answers() { return notification_answers_; }

 private:
  WindowState* find(WindowId id);
  void start_main_frame_filter(WindowState& state, std::span<const WebHost> shown);
  void drain_posted();
  void remember_events(PlatformEvents& events);
  Status ensure_toolkit();
  GdkPixbuf* window_icon();

  std::thread::id loop_thread_;
  bool toolkit_ready_ = false;
  std::string identifier_;
  std::string package_name_;  // names the entry a package installs: <package_name>.desktop
  std::string product_name_;
  std::span<const EmbeddedAsset> assets_;
  std::optional<WindowIcon> default_icon_;
  SecuritySettings security_;
  PlatformEvents* events_ = nullptr;

  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  bool accepting_ = false;
  bool drain_scheduled_ = false;

  GRef<WebKitWebContext> context_;
  NotificationAnswers notification_answers_;
  GRef<GdkPixbuf> icon_;
  bool icon_loaded_ = false;
  std::map<WindowId, std::unique_ptr<WindowState>> windows_;
  std::unique_ptr<SingleInstanceServer> single_instance_;
  // The desktop's token of the second launch being handled, for every set_focus it makes.
  std::string activation_token_;
  std::vector<std::string> registered_schemes_;
};

}  // namespace shell::gtk
