/*
 * Tells the player, in the system UI language, that a launch was not handed over: first as a line
 * on standard error, flushed at once, then in a warning message box that blocks until it is
 * closed.
 */
#include "shell/win32/single_instance/not_handed_over.h"

#include <windows.h>

#include <cstdio>

#include "shell/ui_text.h"
#include "shell/win32/text.h"
#include "shell/win32/ui_language.h"

namespace shell::win32 {

void tell_not_handed_over(const std::string& product_name) {
  const std::string_view language = system_ui_language();
  const std::string_view text = ui_text(UiText::launch_not_handed_over, language);
  std::fprintf(stderr, "%s: %.*s\n", product_name.c_str(), static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
  // Right-to-left languages get right-to-left reading order and right alignment in the box.
  const bool right_to_left = is_right_to_left(language);
  MessageBoxW(
      nullptr, to_wide(text).c_str(), to_wide(product_name).c_str(),
      MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | (right_to_left ? MB_RTLREADING | MB_RIGHT : 0));
}

}  // namespace shell::win32
