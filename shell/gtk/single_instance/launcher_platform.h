// The platform the executable holds: it decides, before any toolkit library is loaded, whether
// this process is a second launch (then it only hands over and ends) and otherwise loads the GTK
// module from beside the executable and forwards every operation to it.
#pragma once

#include <memory>
#include <string>

#include "shell/platform.h"

namespace shell::gtk {

class LauncherPlatform final : public Platform {
 public:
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

  std::filesystem::path state_folder(const AppConfig& config) const override;
  Status register_link_scheme(std::string_view scheme) override;
  Status open_url(std::string_view address) override;

 private:
  // Loads the module and creates its event loop, once.
  Status ensure_ui();

  const AppConfig* config_ = nullptr;  // owned by the front for the life of the process
  bool maybe_second_launch_ = false;
  std::unique_ptr<Platform> ui_;
};

}  // namespace shell::gtk
