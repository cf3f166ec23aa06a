#include "shell/gtk/platform.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>

#include "shell/event_log.h"
#include "shell/fatal.h"
#include "shell/gtk/installed_entry.h"
#include "shell/gtk/local_pages.h"
#include "shell/gtk/opener.h"
#include "shell/gtk/scheme_registration.h"
#include "shell/gtk/single_instance/instance_files.h"
#include "shell/gtk/single_instance/single_instance.h"
#include "shell/gtk/ui_language.h"
#include "shell/local_page.h"

namespace shell::gtk {

GtkPlatform::GtkPlatform() = default;
GtkPlatform::~GtkPlatform() = default;

std::vector<std::string> GtkPlatform::command_line() {
  return process_arguments();
}

Status GtkPlatform::create_event_loop(const AppConfig& config) {
  identifier_ = config.identifier;
  desktop_entry_ = identifier_;
  package_name_ = config.identity.package_name;
  product_name_ = config.product_name;
  version_ = config.version;
  assets_ = config.assets;
  default_icon_ = config.default_window_icon;
  security_ = config.security;
  loop_thread_ = std::this_thread::get_id();
  {
    const std::lock_guard lock(posted_mutex_);
    accepting_ = true;
  }
  return ensure_toolkit();
}

Status GtkPlatform::ensure_toolkit() {
  if (toolkit_ready_) return {};
  // The program name becomes the window class and names the engine's data folders.
  if (!identifier_.empty()) g_set_prgname(identifier_.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open the display") +
                (display != nullptr ? std::string(" '") + display + "'"
                                    : std::string(" (DISPLAY is not set)")));
  }
  toolkit_ready_ = true;
  return {};
}

Status GtkPlatform::start_single_instance(const AppConfig& config, PlatformEvents& events) {
  remember_events(events);
  auto server =
      SingleInstanceServer::start(config.identifier, command_line(), [this](LaunchRecord record) {
        // The window brought forward while this launch is handled uses the launch's token.
        activation_token_ = record.activation_token;
        if (events_ != nullptr) events_->second_launch(std::move(record));
        activation_token_.clear();
      });
  if (!server) return std::unexpected(server.error());
  single_instance_ = std::move(*server);
  return {};
}

Status GtkPlatform::start_link_extension(const AppConfig& /*config*/, PlatformEvents& events) {
  // Links opened by the system start the executable (its desktop entry has %u), so they arrive
  // as a command line or as a second launch; there is no separate channel to listen on.
  remember_events(events);
  return {};
}

Status GtkPlatform::start_opener_extension(const AppConfig& /*config*/) {
  return {};
}

void GtkPlatform::remember_events(PlatformEvents& events) {
  if (events_ == nullptr) events_ = &events;
}

void GtkPlatform::run(std::function<void()> on_start) {
  if (auto ready = ensure_toolkit(); !ready)
    fatal(product_name_ + " could not start", ready.error().message);
  log_start();
  if (on_start) on_start();
  gtk_main();
  // The last window has closed. Tasks still queued are destroyed without running; whoever
  // waits on one learns that it never will.
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(posted_mutex_);
    accepting_ = false;
    dropped.swap(posted_);
  }
  dropped.clear();
  single_instance_.reset();  // removes the socket; the lock goes with the process
  log_event("exit");
  stop_event_log();
  std::exit(0);
}

void GtkPlatform::log_start() const {
  GdkDisplay* display = gdk_display_get_default();
  const std::string engine_version = std::to_string(webkit_get_major_version()) + "." +
                                     std::to_string(webkit_get_minor_version()) + "." +
                                     std::to_string(webkit_get_micro_version());
  const std::string gtk_version = std::to_string(gtk_get_major_version()) + "." +
                                  std::to_string(gtk_get_minor_version()) + "." +
                                  std::to_string(gtk_get_micro_version());
  log_event("start", {{"version", version_},
                      {"platform", "linux"},
                      {"display", display != nullptr ? G_OBJECT_TYPE_NAME(display) : "none"},
                      {"engine", "WebKitGTK"},
                      {"engine-version", engine_version},
                      {"gtk", gtk_version},
                      {"language", system_ui_language()}});
}

bool GtkPlatform::on_event_loop_thread() const {
  return loop_thread_ != std::thread::id() && std::this_thread::get_id() == loop_thread_;
}

bool GtkPlatform::post(std::function<void()> task) {
  const std::lock_guard lock(posted_mutex_);
  if (!accepting_) return false;
  posted_.push_back(std::move(task));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // g_idle_add is safe from any thread and wakes the loop; the queue keeps the order.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          static_cast<GtkPlatform*>(self)->drain_posted();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return true;
}

void GtkPlatform::drain_posted() {
  std::deque<std::function<void()>> tasks;
  {
    const std::lock_guard lock(posted_mutex_);
    tasks.swap(posted_);
    drain_scheduled_ = false;
  }
  for (auto& task : tasks) task();
}

std::string GtkPlatform::local_page_url(std::string_view path) const {
  return local_page_address(CUSTOM_SCHEME_ORIGIN, path);
}

Status GtkPlatform::register_link_scheme(std::string_view scheme) {
  if (identifier_.empty() || identifier_.find('/') != std::string::npos) {
    return fail("the identifier '" + identifier_ + "' cannot name a desktop entry");
  }
  GCharPtr executable(g_file_read_link("/proc/self/exe", nullptr));
  if (!executable) return fail("cannot find the path of the running executable");

  const std::string owned(scheme);
  if (std::ranges::find(registered_schemes_, owned) == registered_schemes_.end()) {
    registered_schemes_.push_back(owned);
  }
  // A scheme that the package's own entry (beside this program) declares is left to that entry:
  // it exists exactly as long as the program does, so a link opened after the package is gone
  // finds no entry rather than one that names a missing file. The other schemes get an entry of
  // our own that names this executable (a build tree, a copied folder).
  const std::string own_id = identifier_ + ".desktop";
  const std::string package_id = package_name_ + ".desktop";
  const bool can_be_packaged =
      !package_name_.empty() && package_name_.find('/') == std::string::npos;
  std::vector<std::string> own_schemes;
  std::string handler_id = own_id;
  for (const std::string& registered : registered_schemes_) {
    if (can_be_packaged && entry_runs_for_scheme(package_id, registered, executable.get())) {
      if (registered == owned) handler_id = package_id;
    } else {
      own_schemes.push_back(registered);
    }
  }
  desktop_entry_ = handler_id.substr(0, handler_id.size() - std::string_view(".desktop").size());
  const std::string entry_path = xdg_data_home() + "/applications/" + own_id;
  const DesktopEntry entry{product_name_, executable.get(), own_schemes};
  if (auto done = own_schemes.empty()
                      ? remove_entry_if_it_runs(entry_path, executable.get())
                      : write_file_atomically(entry_path, desktop_entry_text(entry));
      !done) {
    return done;
  }

  const std::string list_path = xdg_config_home() + "/mimeapps.list";
  std::string existing;
  gchar* contents = nullptr;
  gsize length = 0;
  GErrorOut error;
  if (g_file_get_contents(list_path.c_str(), &contents, &length, error.out())) {
    existing.assign(contents, length);
    g_free(contents);
  } else if (!g_error_matches(*error.out(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    return fail(std::string("cannot read ") + list_path + ": " + error.message());
  }
  return write_file_atomically(list_path, update_mimeapps(existing, owned, handler_id));
}

Status GtkPlatform::open_url(std::string_view address) {
  return open_with_system(address);
}

}  // namespace shell::gtk
