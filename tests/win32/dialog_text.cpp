/*
 * Finds a process's visible dialog boxes among the top-level windows and reads their texts.
 * close_dialog_of polls for the first one, reads its title and control texts, and only then asks
 * it to close, since the window may be gone afterwards.
 */
#include "dialog_text.h"

#include <string>

#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"

namespace kestrova_test {

std::string text_of_dialog(HWND dialog) {
  std::string text;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t buffer[1024] = {};
        GetWindowTextW(child, buffer, 1024);
        *shell::win32::message_data<std::string>(data) += shell::win32::to_utf8(buffer) + "\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

std::vector<HWND> dialogs_of(DWORD process_id) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process_id, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* into = shell::win32::message_data<Search>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        // #32770 is the system's dialog class, which fits the 16-character buffer whole.
        if (owner == into->process && IsWindowVisible(window) && std::wstring(name) == L"#32770") {
          into->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<ClosedDialog> close_dialog_of(HANDLE process, DWORD process_id,
                                            std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::vector<HWND> shown;
  while ((shown = dialogs_of(process_id)).empty()) {
    // The 20 ms wait on the process is also the polling pause, and it ends the search as soon as
    // the process has exited.
    if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return std::nullopt;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
  }
  const HWND dialog = shown.front();
  wchar_t title[256] = {};
  GetWindowTextW(dialog, title, 256);
  ClosedDialog closed{shell::win32::to_utf8(title), text_of_dialog(dialog)};
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  return closed;
}

}  // namespace kestrova_test
