/*
 * Keeps the launcher free of any toolkit until one is needed. create_event_loop peeks at the
 * instance lock and, when another process holds it, only marks this launch as a possible second
 * launch. start_single_instance then hands the launch over, or falls through when the lock has
 * freed meanwhile. ensure_ui loads the module beside the executable, builds its platform through
 * the entry symbol and creates its event loop. Operations that may need the toolkit call ensure_ui
 * first, while window operations fail when no module is loaded.
 */
#include "shell/gtk/single_instance/launcher_platform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "shell/fatal.h"
#include "shell/gtk/engine/engine.h"
#include "shell/gtk/single_instance/instance_files.h"
#include "shell/gtk/state_folder.h"
#include "shell/local_page.h"
#include "shell/ui_text.h"

namespace shell::gtk {

namespace {

// Looked up beside the executable, never on the library search path, both for the toolkit and for
// the not-handed-over message.
constexpr const char* MODULE_FILE = "libkestrova-shell-gtk.so";

// Reads /proc/self/exe and cuts at the last slash, so "/opt/k/bin/kestrova" gives "/opt/k/bin". It
// is empty when the link cannot be read, or when it fills all 4096 bytes and may be cut off; the
// module path then starts with "/" and dlopen fails.
std::string executable_dir() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "";
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// The toolkit module tells the player, in their language and in a dialog; without it, one line
// on standard error is all there is.
void tell_from_launcher(const char* product_name) {
  const std::string path = executable_dir() + "/" + MODULE_FILE;
  if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    auto* tell = reinterpret_cast<void (*)(const char*)>(
        ::dlsym(module, KESTROVA_GTK_TELL_NOT_HANDED_OVER_NAME));
    if (tell != nullptr) {
      tell(product_name);
      return;
    }
  }
  // Without the module the player's language is not looked up, so the first of UI_LANGUAGES is
  // used.
  std::fprintf(stderr, "%s: %s\n", product_name,
               std::string(ui_text(UiText::launch_not_handed_over, UI_LANGUAGES[0])).c_str());
}

}  // namespace

std::vector<std::string> LauncherPlatform::command_line() {
  return process_arguments();
}

// When instance_paths fails, no peek is possible and the module loads at once, as for a first
// instance.
Status LauncherPlatform::create_event_loop(const AppConfig& config) {
  config_ = &config;
  // A second launch only hands over and ends (in the single-instance extension): it needs no
  // display and no toolkit, and not loading them is what makes the hand-over quick.
  if (auto paths = instance_paths(config.identifier);
      paths && another_instance_holds_lock(*paths)) {
    // Only a hint: the lock may be freed before start_single_instance runs, which is why that
    // method peeks a second time.
    maybe_second_launch_ = true;
    return {};
  }
  return ensure_ui();
}

Status LauncherPlatform::ensure_ui() {
  if (ui_) return {};
  // ensure_ui needs the config that create_event_loop stored; called earlier, it fails.
  if (config_ == nullptr) return fail("the event loop was never created");
  const std::string path = executable_dir() + "/" + MODULE_FILE;
  // Never unloaded: the module's code runs until the process ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    return fail("cannot load " + path + ": " + (why != nullptr ? why : "unknown error"));
  }
  // The module's entry returns a new platform, which ui_ owns from here on.
  auto* entry = reinterpret_cast<Platform* (*)(EventLogSink)>(
      ::dlsym(module, KESTROVA_GTK_MODULE_ENTRY_NAME));
  if (entry == nullptr) return fail(path + " has no entry " + KESTROVA_GTK_MODULE_ENTRY_NAME);
  ui_.reset(entry(event_log_sink()));
  return ui_->create_event_loop(*config_);
}

Status LauncherPlatform::start_single_instance(const AppConfig& config, PlatformEvents& events) {
  if (maybe_second_launch_) {
    // Cleared first, so the hand-over is tried only once per process.
    maybe_second_launch_ = false;
    auto paths = instance_paths(config.identifier);
    // hand_over ends the process once it has delivered the launch or told the player; it returns
    // only when the lock is free.
    if (paths && another_instance_holds_lock(*paths)) {
      hand_over(*paths, command_line(), config.product_name.c_str(), &tell_from_launcher);
    }
    // The running instance ended meanwhile: this process becomes the running one.
  }
  // Reached by a first instance, and by a second launch whose running instance ended; the latter
  // loads the module only here.
  if (auto ready = ensure_ui(); !ready) return ready;
  return ui_->start_single_instance(config, events);
}

Status LauncherPlatform::start_link_extension(const AppConfig& config, PlatformEvents& events) {
  if (auto ready = ensure_ui(); !ready) return ready;
  return ui_->start_link_extension(config, events);
}

Status LauncherPlatform::start_opener_extension(const AppConfig& config) {
  if (auto ready = ensure_ui(); !ready) return ready;
  return ui_->start_opener_extension(config);
}

// run is declared noreturn and the module's loop must never return, so falling out of it ends in
// fatal.
void LauncherPlatform::run(std::function<void()> on_start) {
  if (auto ready = ensure_ui(); !ready) {
    fatal(config_ != nullptr ? config_->product_name + " could not start" : "could not start",
          ready.error().message);
  }
  ui_->run(std::move(on_start));
  fatal("event loop", "returned although it never should");
}

// Needs no module: the folder comes straight from the environment.
std::filesystem::path LauncherPlatform::state_folder(const AppConfig& config) const {
  const RuntimeEnvironment env = RuntimeEnvironment::current();
  return gtk::state_folder(env.xdg_state_home, env.home, config.identity.package_name);
}

// With no module loaded there is no event loop thread and nothing to post to, so both report
// false.
bool LauncherPlatform::on_event_loop_thread() const {
  return ui_ && ui_->on_event_loop_thread();
}

bool LauncherPlatform::post(std::function<void()> task) {
  return ui_ && ui_->post(std::move(task));
}

// Without a module the address is built from CUSTOM_SCHEME_ORIGIN directly, so page addresses can
// be made before the toolkit loads.
std::string LauncherPlatform::local_page_url(std::string_view path) const {
  if (ui_) return ui_->local_page_url(path);
  return local_page_address(CUSTOM_SCHEME_ORIGIN, path);
}

Status LauncherPlatform::build_window(PlatformWindow window) {
  if (auto ready = ensure_ui(); !ready) return ready;
  return ui_->build_window(std::move(window));
}

// Window operations never load the module: a window exists only after build_window, which loads
// it.
Result<std::string> LauncherPlatform::current_url(WindowId window) {
  if (!ui_) return fail("no window exists");
  return ui_->current_url(window);
}

Status LauncherPlatform::evaluate_script(WindowId window, const std::string& script) {
  if (!ui_) return fail("no window exists");
  return ui_->evaluate_script(window, script);
}

Status LauncherPlatform::evaluate_script(WindowId window, const std::string& script,
                                         ScriptResultHandler on_result) {
  if (!ui_) return fail("no window exists");
  return ui_->evaluate_script(window, script, std::move(on_result));
}

Status LauncherPlatform::unminimize(WindowId window) {
  if (!ui_) return fail("no window exists");
  return ui_->unminimize(window);
}

Status LauncherPlatform::show(WindowId window) {
  if (!ui_) return fail("no window exists");
  return ui_->show(window);
}

Status LauncherPlatform::set_focus(WindowId window) {
  if (!ui_) return fail("no window exists");
  return ui_->set_focus(window);
}

Status LauncherPlatform::load_url(WindowId window, const std::string& address) {
  if (!ui_) return fail("no window exists");
  return ui_->load_url(window, address);
}

Status LauncherPlatform::end_page_process(WindowId window) {
  if (!ui_) return fail("no window exists");
  return ui_->end_page_process(window);
}

Status LauncherPlatform::show_error_page(WindowId window, const std::string& failed_address) {
  if (!ui_) return fail("no window exists");
  return ui_->show_error_page(window, failed_address);
}

Status LauncherPlatform::show_hang_question(WindowId window) {
  if (!ui_) return fail("no window exists");
  return ui_->show_hang_question(window);
}

Status LauncherPlatform::hide_hang_question(WindowId window) {
  if (!ui_) return fail("no window exists");
  return ui_->hide_hang_question(window);
}

Status LauncherPlatform::register_link_scheme(std::string_view scheme) {
  if (auto ready = ensure_ui(); !ready) return ready;
  return ui_->register_link_scheme(scheme);
}

Status LauncherPlatform::open_url(std::string_view address) {
  if (auto ready = ensure_ui(); !ready) return ready;
  return ui_->open_url(address);
}

}  // namespace shell::gtk
