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
#include "shell/gtk/single_instance/startup_id.h"
#include "shell/gtk/ui_language.h"
#include "shell/gtk/window/downloads.h"
#include "shell/gtk/window/guarded.h"
#include "shell/gtk/window/page_extension.h"
#include "shell/gtk/window/web_context.h"
#include "shell/local_page.h"

namespace shell::gtk {

namespace {

// The name under which pages reach the command channel (served by the web-process extension):
// window.webkit.messageHandlers.kestrova.postMessage({cmd: "..."}) returns a promise.
constexpr const char* COMMAND_CHANNEL = "kestrova";

}  // namespace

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

// ---- Windows ----------------------------------------------------------------------------------

MainWindow* GtkPlatform::find(WindowId id) {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}

Status GtkPlatform::build_window(PlatformWindow window) {
  if (!on_event_loop_thread()) return fail("windows are built on the event-loop thread");
  if (window.settings == nullptr) return fail("no window settings");
  const WindowSettings& settings = *window.settings;
  if (Status made = make_web_context(); !made) return made;
  std::unique_ptr<MainWindow> made = make_window(*this, context_.get(), std::move(window));
  MainWindow& state = *made;
  windows_.emplace(state.id, std::move(made));
  connect_window(state);
  load_start_page(state);
  dress_window(state, settings, window_icon());
  gtk_widget_show_all(state.window);
  return {};
}

// The engine's context is made with the first window, so that a second launch, which ends before
// any window, never pays for it.
Status GtkPlatform::make_web_context() {
  if (context_) return {};
  // Without the web-process extension the main window would show web pages unfiltered and
  // without the bridge: the program does not start then.
  Result<std::string> extension = page_extension_folder();
  if (!extension) return fail(extension.error().message);
  context_ = create_web_context(identifier_, product_name_, *extension).context;
  register_local_scheme(context_.get(), assets_, security_);
  ask_before_every_download(context_.get());
  share_notification_answers(context_.get(), notification_answers_);
  load_page_extension(context_.get(), std::move(*extension),
                      [this] { return extension_settings(); });
  return {};
}

ExtensionSettings GtkPlatform::extension_settings() const {
  ExtensionSettings settings;
  settings.channel = COMMAND_CHANNEL;
  for (const auto& [id, state] : windows_) {
    if (state->view == nullptr) continue;
    settings.pages.push_back({.id = webkit_web_view_get_page_id(state->view),
                              .scripts = {},
                              .filter_main_frame = state->filter_main_frame,
                              .main_frame_filters = state->main_frame_filters});
    for (const InitScript& script : state->init_scripts) {
      settings.pages.back().scripts.push_back({script.source, script.main_frame_only});
    }
  }
  return settings;
}

GdkPixbuf* GtkPlatform::window_icon() {
  if (icon_loaded_) return icon_.get();
  icon_loaded_ = true;
  if (default_icon_ && default_icon_->width > 0 && default_icon_->height > 0 &&
      default_icon_->rgba.size() == std::size_t{default_icon_->width} * default_icon_->height * 4) {
    GBytesPtr bytes(g_bytes_new(default_icon_->rgba.data(), default_icon_->rgba.size()));
    icon_ = GRef<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(default_icon_->width),
        static_cast<int>(default_icon_->height), static_cast<int>(default_icon_->width * 4)));
    return icon_.get();
  }
  // Without an icon resource the window shows the start page's own icon.
  auto png = load_asset(assets_, "/icon.png");
  if (!png) return nullptr;
  GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GErrorOut error;
  if (gdk_pixbuf_loader_write(loader.get(), png->data(), png->size(), error.out()) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
      icon_ = GRef<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
  } else {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
  return icon_.get();
}

void GtkPlatform::window_destroyed(WindowId id) {
  const auto found = windows_.find(id);
  if (found == windows_.end()) return;
  std::unique_ptr<MainWindow> state = std::move(found->second);
  windows_.erase(found);
  disconnect_window(*state);
  if (events_ != nullptr) events_->window_closed(id);
  // Popups go with the process. From here on no
  // launch is taken: one that comes now finds nobody and starts the program afresh.
  if (windows_.empty()) {
    if (single_instance_) single_instance_->stop();
    gtk_main_quit();
  }
}

// ---- Window operations: a popup's by its id, else the main window's -----------------------------

Result<std::string> GtkPlatform::current_url(WindowId id) {
  if (is_open_popup(id)) return popup_current_url(id);
  MainWindow* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  return document_address(*state);
}

Status GtkPlatform::evaluate_script(WindowId id, const std::string& script) {
  MainWindow* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  run_script(state->view, script);
  return {};
}

Status GtkPlatform::evaluate_script(WindowId id, const std::string& script,
                                    ScriptResultHandler on_result) {
  MainWindow* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  run_script(state->view, script, std::move(on_result));
  return {};
}

Status GtkPlatform::unminimize(WindowId id) {
  MainWindow* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  gtk_window_deiconify(GTK_WINDOW(state->window));
  return {};
}

Status GtkPlatform::show(WindowId id) {
  MainWindow* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  gtk_widget_show(state->window);
  return {};
}

Status GtkPlatform::set_focus(WindowId id) {
  MainWindow* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  GtkWindow* window = GTK_WINDOW(state->window);
  if (!gtk_widget_get_visible(state->window)) return fail("the window is hidden");
  // With the token of the launch being handled, if it came with one.
  bring_forward(window, activation_token_);
  return {};
}

Status GtkPlatform::load_url(WindowId id, const std::string& address) {
  if (is_open_popup(id)) return load_popup_url(id, address);
  MainWindow* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  webkit_web_view_load_uri(state->view, address.c_str());
  return {};
}

Status GtkPlatform::end_page_process(WindowId id) {
  if (is_open_popup(id)) return end_popup_page_process(id);
  MainWindow* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  state->loads.process_ended();
  gtk::end_page_process(state->view, state->process);
  return {};
}

Status GtkPlatform::show_error_page(WindowId id, const std::string& failed_address) {
  if (is_open_popup(id)) return show_popup_error_page(id, failed_address);
  MainWindow* state = find(id);
  if (state == nullptr || state->view == nullptr) return fail("the window is gone");
  return show_recovery_error_page(*state, failed_address);
}

Status GtkPlatform::show_hang_question(WindowId id) {
  if (is_open_popup(id)) return show_popup_hang_question(id, true);
  MainWindow* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  state->hang_question.show();
  return {};
}

Status GtkPlatform::hide_hang_question(WindowId id) {
  if (is_open_popup(id)) return show_popup_hang_question(id, false);
  MainWindow* state = find(id);
  if (state == nullptr) return fail("the window is gone");
  state->hang_question.hide();
  return {};
}

void GtkPlatform::raise_engine_event(WindowId id, EngineEvent event) {
  post([this, id, event] {
    MainWindow* state = find(id);
    if (state == nullptr) {
      popup_engine_event(id, event);
      return;
    }
    if (!state->handlers.on_engine_event) return;
    (void)guarded(
        [&] {
          state->handlers.on_engine_event(event);
          return true;
        },
        false);
  });
}

}  // namespace shell::gtk
