#include "control.h"
#include "shell/win32/text.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context_menu.h"
#include "environment.h"
#include "event_args.h"
#include "host_window.h"
#include "keys.h"
#include "questions.h"
#include "runtime.h"
#include "web_view.h"

namespace standin {
namespace {

// Holds the work that run_when_released held back, in arrival order; only the release command
// empties it.
std::vector<std::function<void()>> held;

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields, and empty text gives
// one empty field, so run_command can always read command[0].
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', start);
    fields.push_back(text.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

void run_command(const std::vector<std::string>& command) {
  const std::string& verb = command[0];
  // Missing fields read as empty strings, so a short command reaches its handler with blanks
  // instead of indexing past the end.
  const auto field = [&](std::size_t i) { return i < command.size() ? command[i] : std::string(); };
  if (verb == "navigate") {
    page_navigates(shell::win32::to_wide(field(2)), field(1) == "user");
  } else if (verb == "popup-navigate") {
    popup_navigates(shell::win32::to_wide(field(2)), field(1) == "user");
  } else if (verb == "new-window") {
    RequestedFeatures features;
    // Position and size need all seven fields: verb, kind, URI and four numbers. With fewer, the
    // features stay default. Fields 10, 20, 300, 200 ask for left 10, top 20, width 300 and height
    // 200.
    if (command.size() >= 7) {
      features.position =
          POINT{static_cast<LONG>(std::stoll(field(3))), static_cast<LONG>(std::stoll(field(4)))};
      features.size =
          SIZE{static_cast<LONG>(std::stoll(field(5))), static_cast<LONG>(std::stoll(field(6)))};
    }
    page_requests_window(shell::win32::to_wide(field(2)), field(1) == "user", features);
  } else if (verb == "message") {
    page_posts_message(shell::win32::to_wide(field(1)));
  } else if (verb == "resource") {
    page_requests_resource(shell::win32::to_wide(field(1)));
  } else if (verb == "frame") {
    page_frame_navigates(shell::win32::to_wide(field(2)), field(1) == "user");
  } else if (verb == "popup-frame") {
    popup_frame_navigates(shell::win32::to_wide(field(2)), field(1) == "user");
  } else if (verb == "fail-next") {
    fail_next_load(std::stoi(field(1)));
  } else if (verb == "process-failed") {
    process_fails(field(1));
  } else if (verb == "popup-process-failed") {
    popup_process_fails(field(1));
  } else if (verb == "update") {
    runtime_updated();
  } else if (verb == "refuse-controllers") {
    refuse_next_controllers(std::stoi(field(1)), static_cast<HRESULT>(std::stol(field(2))));
  } else if (verb == "mode") {
    // The runtime's behaviour from now on (environment.cpp reads it at each request).
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_MODE", shell::win32::to_wide(field(1)).c_str());
    note({"mode", field(1)});
  } else if (verb == "hold") {
    // The step held back from now on, as KESTROVA_STANDIN_HOLD=STEP holds it from the start.
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_HOLD", shell::win32::to_wide(field(1)).c_str());
    note({"hold", field(1)});
  } else if (verb == "responsive") {
    page_responds();
  } else if (verb == "popup-responsive") {
    popup_responds();
  } else if (verb == "script-result") {
    answer_next_script(shell::win32::to_wide(field(1)));
  } else if (verb == "source-after-crash") {
    SetEnvironmentVariableW(L"KESTROVA_STANDIN_SOURCE_AFTER_CRASH",
                            shell::win32::to_wide(field(1)).c_str());
    note({"source-after-crash", field(1)});
  } else if (verb == "freeze") {
    note({"frozen"});
    const std::wstring name = L"standin-thaw-" + std::to_wstring(GetCurrentProcessId());
    // A manual-reset event named by process id, so the test can open it and set it. If the test
    // created it first, CreateEventW opens that event and keeps its current state.
    const HANDLE thaw = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    WaitForSingleObject(thaw, INFINITE);
    CloseHandle(thaw);
    note({"thawed"});
  } else if (verb == "release") {
    note({"released"});
    // std::exchange empties held before anything is posted, and the work items are posted in the
    // order they were held.
    for (auto& work : std::exchange(held, {})) post(std::move(work));
  } else if (verb == "window-icons") {
    note_window_icons(field(1));
  } else if (verb == "dpi-changed") {
    change_dpi(
        field(1), static_cast<UINT>(std::stoul(field(2))),
        RECT{std::stol(field(3)), std::stol(field(4)), std::stol(field(5)), std::stol(field(6))});
  } else if (verb == "key") {
    press_key(field(1), field(2), field(3));
  } else if (verb == "permission" || verb == "popup-permission") {
    page_requests_permission(verb.starts_with("popup-"), shell::win32::to_wide(field(1)),
                             std::stoi(field(2)), field(3) == "user");
  } else if (verb == "download" || verb == "popup-download") {
    page_downloads(verb.starts_with("popup-"), shell::win32::to_wide(field(1)));
  } else if (verb == "close-window" || verb == "popup-close-window") {
    page_closes_window(verb.starts_with("popup-"));
  } else if (verb == "serve-download") {
    serve_download(shell::win32::to_wide(field(1)));
  } else if (verb == "serve-redirect") {
    serve_redirect(shell::win32::to_wide(field(1)), shell::win32::to_wide(field(2)));
  } else if (verb == "http-error-next") {
    next_load_http_error(std::stoi(field(1)));
  } else if (verb == "stop-next") {
    next_load_stops();
  } else if (verb == "certificate-error-next") {
    next_load_certificate_error(std::stoi(field(1)));
  } else if (verb == "click-download") {
    page_clicks_download(field(1) == "frame", shell::win32::to_wide(field(2)));
  } else if (verb == "auto-download") {
    page_downloads_automatically(shell::win32::to_wide(field(1)));
  } else if (verb == "download-ends") {
    // The reason is 0 when the command has only two fields.
    download_ends(field(1), command.size() > 2 ? std::stoi(field(2)) : 0);
  } else if (verb == "context-menu" || verb == "popup-context-menu") {
    page_opens_context_menu(verb.starts_with("popup-"), field(1));
  } else if (verb == "mark") {
    note({"mark", field(1)});
  } else {
    note({"fault", "unknown-command", verb});
  }
}

LRESULT CALLBACK control_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wparam, lparam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  // Any other copy-data is refused with FALSE and runs nothing.
  if (data == nullptr || data->dwData != CONTROL_COMMAND_ID || data->lpData == nullptr) {
    return FALSE;
  }
  // Copies exactly cbData bytes, so the sender needs no terminating NUL. The copy is needed
  // because the sent buffer is valid only while this message is being handled.
  std::vector<std::string> command =
      split(std::string(static_cast<const char*>(data->lpData), data->cbData));
  // Posting lets control_proc return at once, so the sender's SendMessage does not wait for the
  // command to run.
  post([command = std::move(command)] { run_command(command); });
  return TRUE;
}

}  // namespace

void run_when_released(const wchar_t* step, std::function<void()> work) {
  // The variable is read at every call, so a hold command affects only steps that start after it.
  // An unset variable leaves the zeroed buffer empty, which matches only an empty step name.
  wchar_t holding[64] = {};
  GetEnvironmentVariableW(L"KESTROVA_STANDIN_HOLD", holding, 64);
  if (std::wstring_view(holding) == step) {
    held.push_back(std::move(work));
  } else {
    post(std::move(work));
  }
}

void start_control_channel() {
  static bool started = false;
  // Later calls do nothing, so the class is registered and the window created once per process.
  if (started) return;
  started = true;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &control_proc;
  window_class.hInstance = module_handle();
  window_class.lpszClassName = CONTROL_WINDOW_CLASS;
  RegisterClassExW(&window_class);
  // The process id in the title lets the test pick this process's window among others of the same
  // class.
  const std::wstring title = L"standin-" + std::to_wstring(GetCurrentProcessId());
  // Top-level and never shown, so that the test's FindWindowW sees it.
  CreateWindowExW(WS_EX_TOOLWINDOW, CONTROL_WINDOW_CLASS, title.c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                  nullptr, nullptr, window_class.hInstance, nullptr);
}

}  // namespace standin
