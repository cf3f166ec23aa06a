#include "shell/win32/engine/engine_dialogs.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <utility>
#include <vector>

#include "shell/ui_text.h"
#include "shell/win32/engine/engine.h"
#include "shell/win32/opener.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"
#include "shell/win32/ui_language.h"

namespace shell::win32 {

std::string hresult_text(HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return hex;
}

namespace {

constexpr int FIRST_BUTTON = 101;
constexpr int SECOND_BUTTON = 102;

using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Task dialogs come with version 6 of the common controls, which the program's manifest asks for;
// a host without it gets a message box.
TaskDialogFn task_dialog() {
  static const TaskDialogFn found = [] {
    const HMODULE controls = LoadLibraryW(L"comctl32.dll");
    return controls != nullptr ? proc_address<TaskDialogFn>(controls, "TaskDialogIndirect")
                               : nullptr;
  }();
  return found;
}

std::string text_of(UiText text) {
  return std::string(ui_text(text, system_ui_language()));
}
std::wstring label_of(UiText text) {
  return to_wide(access_key_text(ui_text(text, system_ui_language()), '&'));
}

HRESULT CALLBACK question_events(HWND dialog, UINT event, WPARAM, LPARAM, LONG_PTR data) {
  auto* showing = reinterpret_cast<HWND*>(data);  // NOLINT(performance-no-int-to-ptr)
  if (event == TDN_CREATED) *showing = dialog;
  if (event == TDN_DESTROYED) *showing = nullptr;
  return S_OK;
}

// The dialog comes forward (nothing of the program's is on screen yet), and a click on the
// download page's link opens it in the player's browser.
HRESULT CALLBACK failure_events(HWND dialog, UINT event, WPARAM, LPARAM lparam, LONG_PTR) {
  if (event == TDN_CREATED) SetForegroundWindow(dialog);
  if (event == TDN_HYPERLINK_CLICKED) {
    const auto* address = reinterpret_cast<LPCWSTR>(lparam);  // NOLINT(performance-no-int-to-ptr)
    if (address != nullptr && to_utf8(address) == WEBVIEW2_DOWNLOAD_URL) {
      (void)open_with_system(WEBVIEW2_DOWNLOAD_URL);
    }
  }
  return S_OK;
}

// How a question looks: which button Enter presses, and whether it warns.
struct QuestionLook {
  int default_button = FIRST_BUTTON;
  bool warns = true;
};

Answer ask(HWND owner, const std::string& title, const std::string& text, UiText first,
           UiText second, HWND* showing, QuestionLook look = {}) {
  HWND ignored = nullptr;
  if (showing == nullptr) showing = &ignored;
  const bool right_to_left = is_right_to_left(system_ui_language());
  const std::wstring wide_title = to_wide(title);
  const std::wstring wide_text = to_wide(text);
  const std::wstring first_label = label_of(first);
  const std::wstring second_label = label_of(second);
  if (const TaskDialogFn show = task_dialog()) {
    const TASKDIALOG_BUTTON buttons[] = {{FIRST_BUTTON, first_label.c_str()},
                                         {SECOND_BUTTON, second_label.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW |
                     (right_to_left ? TDF_RTL_LAYOUT : 0);
    config.pszWindowTitle = wide_title.c_str();
    config.pszMainIcon = look.warns ? TD_WARNING_ICON : nullptr;
    config.pszContent = wide_text.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = look.default_button;
    config.pfCallback = &question_events;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(showing);
    int pressed = 0;
    const HRESULT shown = show(&config, &pressed, nullptr, nullptr);
    *showing = nullptr;
    if (SUCCEEDED(shown)) {
      return pressed == FIRST_BUTTON    ? Answer::first
             : pressed == SECOND_BUTTON ? Answer::second
                                        : Answer::none;
    }
  }
  const std::wstring fallback = wide_text + L"\n\n" + first_label + L" / " + second_label;
  const int pressed = MessageBoxW(owner, fallback.c_str(), wide_title.c_str(),
                                  MB_YESNO | (look.warns ? MB_ICONWARNING : 0) |
                                      (look.default_button == SECOND_BUTTON ? MB_DEFBUTTON2 : 0) |
                                      (right_to_left ? MB_RTLREADING | MB_RIGHT : 0));
  return pressed == IDYES ? Answer::first : pressed == IDNO ? Answer::second : Answer::none;
}

}  // namespace

Answer ask_to_restart(HWND owner, const std::string& title) {
  return ask(owner, title, text_of(UiText::engine_restart_failed), UiText::engine_retry,
             UiText::engine_close, nullptr);
}

Answer ask_to_apply_update(HWND owner, const std::string& title, HWND* showing) {
  // An ordinary question; Enter keeps playing: a restart reloads the table, which a keystroke
  // meant for the chat must never do.
  return ask(owner, title, text_of(UiText::update_offer), UiText::update_restart,
             UiText::update_later, showing, {.default_button = SECOND_BUTTON, .warns = false});
}

Answer ask_about_hang(HWND owner, const std::string& title, HWND* showing) {
  return ask(owner, title, text_of(UiText::hang_question), UiText::hang_wait, UiText::hang_reload,
             showing);
}

Answer ask_about_notifications(HWND owner, const std::string& title, std::string_view host,
                               HWND* showing) {
  const std::pair<std::string_view, std::string_view> filled{"host", host};
  const std::string text = fill_text(text_of(UiText::notification_question), {&filled, 1});
  // An ordinary question, no warning; and Enter denies: the page can time its request to a
  // keystroke the player meant for the chat, which must never grant anything.
  return ask(owner, title, text, UiText::notification_allow, UiText::notification_deny, showing,
             {.default_button = SECOND_BUTTON, .warns = false});
}

void end_question(HWND dialog) {
  if (dialog != nullptr && IsWindow(dialog)) SendMessageW(dialog, WM_CLOSE, 0, 0);
}

void tell_engine_failure(const EngineFailure& failure, const std::string& title) {
  const std::string_view language = system_ui_language();
  const bool missing = failure.kind == EngineFailure::Kind::no_runtime;
  std::string wording(
      ui_text(missing ? UiText::runtime_missing : UiText::runtime_failed, language));
  // A runtime whose version could not be read is named without one.
  if (failure.version.empty()) {
    for (std::size_t at; (at = wording.find(" {version}")) != std::string::npos;)
      wording.erase(at, 10);
  }
  const std::string url(WEBVIEW2_DOWNLOAD_URL);
  const std::string code = hresult_text(failure.code);
  const auto text_with = [&](std::string_view address) {
    const std::pair<std::string_view, std::string_view> values[] = {
        {"url", address}, {"version", failure.version}, {"code", code}};
    return to_wide(fill_text(wording, values));
  };
  const std::wstring wide_title = to_wide(title.empty() ? "WebView2" : title);
  const bool right_to_left = is_right_to_left(language);

  if (const TaskDialogFn show = task_dialog()) {
    // The download page as a link the player can click; the only link the dialog holds.
    const std::wstring content = text_with("<a href=\"" + url + "\">" + url + "</a>");
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (missing ? TDF_ENABLE_HYPERLINKS : 0) |
                     (right_to_left ? TDF_RTL_LAYOUT : 0);
    config.pszWindowTitle = wide_title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pfCallback = &failure_events;
    if (SUCCEEDED(show(&config, nullptr, nullptr, nullptr))) return;
  }
  MessageBoxW(
      nullptr, text_with(url).c_str(), wide_title.c_str(),
      MB_OK | MB_ICONERROR | MB_SETFOREGROUND | (right_to_left ? MB_RTLREADING | MB_RIGHT : 0));
}

}  // namespace shell::win32
