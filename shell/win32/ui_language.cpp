/*
 * Chooses the shell's UI language once per run from the user's preferred Windows UI languages,
 * passed in the system's order to choose_language.
 */
#include "shell/win32/ui_language.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "shell/ui_text.h"
#include "shell/win32/text.h"

namespace shell::win32 {

std::string_view system_ui_language() {
  static const std::string chosen = [] {
    ULONG count = 0;
    ULONG size = 0;
    std::vector<std::string> preferred;
    // The first call only reports the list's size; on failure choose_language gets an empty list.
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
      std::wstring names(size, L'\0');
      if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
        // Names follow one another, each ending in its own null; an extra null ends the list.
        for (const wchar_t* name = names.c_str(); *name != L'\0'; name += wcslen(name) + 1) {
          preferred.push_back(to_utf8(name));
        }
      }
    }
    return std::string(choose_language(preferred));
  }();
  return chosen;
}

}  // namespace shell::win32
