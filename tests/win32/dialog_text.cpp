#include "dialog_text.h"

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

}  // namespace kestrova_test
