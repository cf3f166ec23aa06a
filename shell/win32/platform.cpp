#include "shell/win32/platform.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "shell/event_log.h"
#include "shell/launch_record.h"
#include "shell/local_page.h"
#include "shell/win32/engine/engine.h"
#include "shell/win32/engine/engine_dialogs.h"
#include "shell/win32/icons.h"
#include "shell/win32/opener.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/scheme_registration.h"
#include "shell/win32/single_instance/not_handed_over.h"
#include "shell/win32/text.h"
#include "shell/win32/ui_language.h"
#include "shell/win32/window/popup_page_watch.h"
#include "shell/win32/window/window_geometry.h"

namespace shell::win32 {
namespace {

constexpr UINT WM_RUN_TASKS = WM_APP + 1;
constexpr const wchar_t* TASK_WINDOW_CLASS = L"KestrovaShellTasks";

std::string working_directory() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring path(n, L'\0');
  const DWORD written = GetCurrentDirectoryW(n, path.data());
  path.resize(written < n ? written : 0);
  return to_utf8(path);
}

// What a launch taken from a second process holds in memory until the front has it.
std::size_t launch_bytes(const LaunchRecord& record) {
  std::size_t bytes = record.working_directory.size();
  for (const std::string& argument : record.args) bytes += argument.size() + 1;
  return bytes;
}

}  // namespace

Win32Platform::~Win32Platform() {
  windows_.clear();
  environment_.reset();
  if (task_window_ != nullptr) DestroyWindow(task_window_);
  if (com_initialized_) CoUninitialize();
}

std::vector<std::string> Win32Platform::command_line() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (arguments == nullptr) return out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(to_utf8(arguments[i]));
  LocalFree(reinterpret_cast<HLOCAL>(arguments));
  return out;
}

Status Win32Platform::create_event_loop(const AppConfig& config) {
  config_ = &config;
  loop_thread_ = GetCurrentThreadId();
  enable_per_monitor_dpi();

  // WebView2 lives in a single-threaded apartment on the loop thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return std::unexpected(error_from_hresult("COM", com));
  com_initialized_ = true;

  WNDCLASSEXW task_class{};
  task_class.cbSize = sizeof task_class;
  task_class.lpfnWndProc = &Win32Platform::task_window_proc;
  task_class.hInstance = GetModuleHandleW(nullptr);
  task_class.lpszClassName = TASK_WINDOW_CLASS;
  if (RegisterClassExW(&task_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(last_error("RegisterClassExW"));
  }
  const HWND window = CreateWindowExW(0, TASK_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) return std::unexpected(last_error("CreateWindowExW"));
  {
    const std::lock_guard lock(tasks_mutex_);
    task_window_ = window;
  }
  if (config.default_window_icon) default_icon_ = make_icon(*config.default_window_icon);
  return {};
}

Status Win32Platform::start_single_instance(const AppConfig& config, PlatformEvents& events) {
  events_ = &events;
  const InstanceNames names = instance_names(config.identifier);
  auto claimed = instance_.claim(names);
  if (!claimed) return std::unexpected(claimed.error());
  if (*claimed == InstanceListener::Outcome::already_running) {
    // This process ends here: with 0 once the running instance took the launch; otherwise the
    // player is told (a login link must never be lost without a word) and the status says so.
    const HandOver outcome =
        hand_over_launch(names, LaunchRecord{command_line(), working_directory()});
    if (outcome != HandOver::taken) tell_not_handed_over(config.product_name);
    std::fflush(nullptr);
    ExitProcess(outcome == HandOver::taken ? 0 : LAUNCH_NOT_HANDED_OVER_STATUS);
  }
  // Records arrive from the pipe's thread, which waits for the answer; taking them at once and
  // handling them from the loop keeps the second process from waiting on our callbacks. What
  // waits here is bounded: a launch beyond it is refused, and its sender asks again a little
  // later.
  return instance_.listen(names, [this](LaunchRecord record) {
    const std::size_t bytes = launch_bytes(record);
    if (waiting_launches_ >= MAX_WAITING_LAUNCHES ||
        waiting_launch_bytes_ + bytes > MAX_WAITING_LAUNCH_BYTES) {
      return false;  // the listener logs it as not taken, busy
    }
    if (!post([this, record = std::move(record)]() mutable { second_launch(std::move(record)); })) {
      return false;
    }
    ++waiting_launches_;
    waiting_launch_bytes_ += bytes;
    return true;
  });
}

void Win32Platform::second_launch(LaunchRecord record) {
  // A window build runs the loop while the web view starts: a launch taken then waits until the
  // window exists, so that its links join those of the start, in arrival order, and the window
  // it brings forward is there.
  if (building_ > 0) {
    held_launches_.push_back(std::move(record));
    return;
  }
  --waiting_launches_;
  waiting_launch_bytes_ -= launch_bytes(record);
  if (events_ != nullptr) events_->second_launch(std::move(record));
}

void Win32Platform::release_held_launches() {
  for (LaunchRecord& record : std::exchange(held_launches_, {})) {
    post([this, record = std::move(record)]() mutable { second_launch(std::move(record)); });
  }
}

Status Win32Platform::start_link_extension(const AppConfig&, PlatformEvents& events) {
  // Links reach a running instance through a second launch; nothing else to listen to here.
  events_ = &events;
  return {};
}

Status Win32Platform::start_opener_extension(const AppConfig&) {
  return {};
}

void Win32Platform::run(std::function<void()> on_start) {
  log_start();
  if (on_start) on_start();
  MSG message{};
  int exit_code = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      exit_code = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) {
      exit_code = 1;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A launch the pipe's thread is answering now gets its answer before the process goes.
  instance_.stop();
  log_event("exit", {{"status", exit_code}});
  stop_event_log();
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(exit_code));
}

void Win32Platform::log_start() const {
  const std::optional<RuntimeEntry> runtime = find_webview2_runtime();
  const std::string runtime_version =
      runtime && !runtime->version.empty() ? to_utf8(runtime->version) : "unknown";
  OSVERSIONINFOW os{};
  os.dwOSVersionInfoSize = sizeof(os);
  // The real version, not the one the compatibility layer tells a program without a manifest.
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto get_version =
      ntdll != nullptr ? proc_address<GetVersion>(ntdll, "RtlGetVersion") : nullptr;
  std::string windows = "unknown";
  if (get_version != nullptr && get_version(&os) == 0) {
    windows = std::to_string(os.dwMajorVersion) + "." + std::to_string(os.dwMinorVersion) + "." +
              std::to_string(os.dwBuildNumber);
  }
  log_event("start", {{"version", config_ != nullptr ? config_->version : std::string()},
                      {"platform", "windows"},
                      {"windows", windows},
                      {"engine", "WebView2"},
                      {"engine-version", runtime ? runtime_version : "missing"},
                      {"language", system_ui_language()}});
}

bool Win32Platform::on_event_loop_thread() const {
  return loop_thread_ != 0 && GetCurrentThreadId() == loop_thread_;
}

bool Win32Platform::post(std::function<void()> task) {
  std::function<void()> refused;
  {
    const std::lock_guard lock(tasks_mutex_);
    if (task_window_ == nullptr) return false;
    tasks_.push_back(std::move(task));
    if (PostMessageW(task_window_, WM_RUN_TASKS, 0, 0)) return true;
    refused = std::move(tasks_.back());
    tasks_.pop_back();
  }
  return false;  // refused is destroyed here, outside the lock
}

void Win32Platform::run_tasks() {
  for (;;) {
    std::function<void()> task;
    {
      const std::lock_guard lock(tasks_mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

LRESULT CALLBACK Win32Platform::task_window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message == WM_NCCREATE) {
    set_window_data(hwnd, message_data<CREATESTRUCTW>(lparam)->lpCreateParams);
  } else if (message == WM_RUN_TASKS) {
    if (auto* self = window_data<Win32Platform>(hwnd)) {
      self->run_tasks();
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::string Win32Platform::local_page_url(std::string_view path) const {
  while (path.starts_with('/')) path.remove_prefix(1);
  return "https://" + std::string(LOCAL_PAGE_HOST) + "/" + std::string(path);
}

bool Win32Platform::pump_until(const std::function<bool()>& done) {
  MSG message{};
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

Status Win32Platform::build_window(PlatformWindow window) {
  ++building_;
  Status built = build_web_view_window(std::move(window));
  --building_;
  if (building_ == 0) release_held_launches();
  return built;
}

Status Win32Platform::build_web_view_window(PlatformWindow window) {
  const std::string title = window.settings != nullptr ? window.settings->title : std::string();
  // Without a runtime no window is made: the player sees only the dialog that says so.
  if (!environment_ && !find_webview2_runtime()) {
    EngineFailure missing{EngineFailure::Kind::no_runtime,
                          {},
                          HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                          Error{"the Microsoft Edge WebView2 Runtime is not installed"}};
    tell_engine_failure(missing, title);
    return std::unexpected(missing.error);
  }
  auto folder = user_data_folder(config_ != nullptr ? config_->identifier : std::string());
  if (!folder) return std::unexpected(folder.error());

  const WindowId id = window.id;
  auto created = MainWindow::create(
      std::move(window),
      MainWindow::Context{config_, default_icon_.get(),
                          [this](WindowId gone) { window_destroyed(gone); }, std::move(*folder),
                          &environment_, default_icon_ ? app_icon_resource() : 0});
  if (!created) return std::unexpected(created.error());
  std::shared_ptr<MainWindow> host = std::move(*created);
  windows_.emplace(id, host);
  auto abandon = [&](Error error) -> Status {
    host->discard();
    windows_.erase(id);
    return std::unexpected(std::move(error));
  };

  host->start_engine();
  if (!pump_until([&] { return host->done(); })) return abandon(Error{"the event loop was ended"});
  // Closed by the user meanwhile: the window's close is under way like any other.
  if (host->closed_early()) return {};
  if (host->failure()) {
    const EngineFailure failure = *host->failure();
    auto abandoned = abandon(failure.error);
    // Said before the fail-fast end, which a player would not see.
    tell_engine_failure(failure, title);
    return abandoned;
  }
  return {};
}

void Win32Platform::window_destroyed(WindowId window) {
  // Called from the window's own last message: the host is released after it has returned.
  post([this, window] {
    windows_.erase(window);
    if (events_ != nullptr) events_->window_closed(window);
    if (windows_.empty()) {
      // The runtime's last object goes with the last window; a later window looks it up anew.
      environment_.reset();
      PostQuitMessage(0);
    }
  });
}

Result<MainWindow*> Win32Platform::find(WindowId window) const {
  const auto found = windows_.find(window);
  if (found == windows_.end()) return fail("no such window");
  return found->second.get();
}

Result<std::string> Win32Platform::current_url(WindowId window) {
  if (PopupPageWatch* popup = find_popup_page(window)) return popup->current_url();
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->current_url();
}

Status Win32Platform::evaluate_script(WindowId window, const std::string& script) {
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->evaluate_script(script);
}

Status Win32Platform::evaluate_script(WindowId window, const std::string& script,
                                      ScriptResultHandler on_result) {
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->evaluate_script(script, std::move(on_result));
}

Status Win32Platform::unminimize(WindowId window) {
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->unminimize();
}

Status Win32Platform::show(WindowId window) {
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->show();
}

Status Win32Platform::set_focus(WindowId window) {
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->set_focus();
}

// WebView2 offers no way to end a renderer (end_page_process keeps the default refusal): the load
// that follows gives the page a new one.
Status Win32Platform::load_url(WindowId window, const std::string& address) {
  if (PopupPageWatch* popup = find_popup_page(window)) return popup->load_url(address);
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->load_url(address);
}

Status Win32Platform::show_error_page(WindowId window, const std::string& failed_address) {
  if (PopupPageWatch* popup = find_popup_page(window))
    return popup->show_error_page(failed_address);
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->show_error_page(failed_address);
}

Status Win32Platform::show_hang_question(WindowId window) {
  if (PopupPageWatch* popup = find_popup_page(window)) return popup->show_hang_question();
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->show_hang_question();
}

Status Win32Platform::hide_hang_question(WindowId window) {
  if (PopupPageWatch* popup = find_popup_page(window)) return popup->hide_hang_question();
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->hide_hang_question();
}

Status Win32Platform::restart_engine(WindowId window) {
  auto host = find(window);
  if (!host) return std::unexpected(host.error());
  return (*host)->restart_after_lost_browser_process();
}

std::filesystem::path Win32Platform::state_folder(const AppConfig& config) const {
  // The web view's profile folder: its EBWebView beside our logs, all under the user's own
  // local application data, whose access list admits only the user, the system and
  // administrators; what we make there inherits it.
  auto folder = user_data_folder(config.identifier);
  return folder ? std::filesystem::path(*folder) : std::filesystem::path();
}

Status Win32Platform::register_link_scheme(std::string_view scheme) {
  auto path = executable_path();
  if (!path) return std::unexpected(path.error());
  return write_link_scheme(to_wide(scheme), config_ != nullptr ? config_->identifier : "", *path);
}

Status Win32Platform::open_url(std::string_view address) {
  // Asked from inside a web view handler, where the system's own dialogs ("open with", a missing
  // handler) would run a modal loop the runtime does not allow: the hand-off runs right after the
  // handler has returned. Its outcome was never reported anyway.
  if (!post([owned = std::string(address)] { (void)open_with_system(owned); })) {
    return fail("the event loop is not running");
  }
  return {};
}

}  // namespace shell::win32
