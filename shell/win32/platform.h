// The Windows backend: a Win32 message loop on the first thread, WebView2 windows, the
// single-instance, link and opener extensions on the Windows API.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/platform.h"
#include "shell/win32/handles.h"
#include "shell/win32/single_instance/single_instance.h"
#include "shell/win32/window/main_window.h"

namespace shell::win32 {

class Win32Platform final : public Platform {
 public:
  Win32Platform() = default;
  ~Win32Platform() override;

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
  Status show_error_page(WindowId window, const std::string& failed_address) override;
  Status show_hang_question(WindowId window) override;
  Status hide_hang_question(WindowId window) override;
  Status restart_engine(WindowId window) override;

  std::filesystem::path state_folder(const AppConfig& config) const override;
  Status register_link_scheme(std::string_view scheme) override;
  Status open_url(std::string_view address) override;

 private:
  // The start line of the event log: version, engine, platform, language.
  void log_start() const;
  static LRESULT CALLBACK task_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void run_tasks();
  // Dispatches messages until done() holds; false when the loop was asked to quit meanwhile.
  bool pump_until(const std::function<bool()>& done);
  Status build_web_view_window(PlatformWindow window);
  void second_launch(LaunchRecord record);
  void release_held_launches();
  Result<MainWindow*> find(WindowId window) const;
  void window_destroyed(WindowId window);

  const AppConfig* config_ = nullptr;  // owned by the front for the life of the process
  PlatformEvents* events_ = nullptr;
  DWORD loop_thread_ = 0;
  bool com_initialized_ = false;

  HWND task_window_ = nullptr;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;

  InstanceListener instance_;
  UniqueIcon default_icon_;
  ComPtr<wv2::ICoreWebView2Environment> environment_;
  std::map<WindowId, std::shared_ptr<MainWindow>> windows_;
  int building_ = 0;                         // window builds under way (each runs the loop)
  std::vector<LaunchRecord> held_launches_;  // second launches taken during a build
  // Second launches taken and not yet handed to the front (held or on their way), bounded so that
  // a process that floods the hidden window cannot fill our memory.
  static constexpr std::size_t MAX_WAITING_LAUNCHES = 32;
  static constexpr std::size_t MAX_WAITING_LAUNCH_BYTES = std::size_t{4} << 20;
  std::size_t waiting_launches_ = 0;
  std::size_t waiting_launch_bytes_ = 0;
};

}  // namespace shell::win32
