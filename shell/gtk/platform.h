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

#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/web_process/page_protocol.h"
#include "shell/gtk/window/main_window.h"
#include "shell/gtk/window/notifications.h"
#include "shell/platform.h"

namespace shell::gtk {

class SingleInstanceServer;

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
  DesktopNotifications& notifications() { return notifications_; }
  const std::string& product_name() const { return product_name_; }

 private:
  // The start line of the event log: version, engine, platform, language.
  void log_start() const;
  MainWindow* find(WindowId id);
  // The engine's context, made with the first window (build_window's first step).
  Status make_web_context();
  // What the web-process extension serves, as it stands when a web process starts.
  ExtensionSettings extension_settings() const;
  void drain_posted();
  void remember_events(PlatformEvents& events);
  Status ensure_toolkit();
  GdkPixbuf* window_icon();

  std::thread::id loop_thread_;
  bool toolkit_ready_ = false;
  std::string identifier_;
  std::string package_name_;  // names the entry a package installs: <package_name>.desktop
  std::string product_name_;
  std::string version_;
  // The desktop entry the running program goes by: the package's when it runs this very program,
  // else the per-user one named after the identifier (settled when the link scheme is registered).
  std::string desktop_entry_;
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
  DesktopNotifications notifications_{[this] {
    return NotificationSender{product_name_, desktop_entry_, window_icon()};
  }};
  GRef<GdkPixbuf> icon_;
  bool icon_loaded_ = false;
  std::map<WindowId, std::unique_ptr<MainWindow>> windows_;
  std::unique_ptr<SingleInstanceServer> single_instance_;
  // The desktop's token of the second launch being handled, for every set_focus it makes.
  std::string activation_token_;
  std::vector<std::string> registered_schemes_;
};

}  // namespace shell::gtk
