// The language of the shell's own texts on Windows: the user's preferred UI languages as the
// system lists them, chosen by ui_text.h's rule (once per run).
#pragma once

#include <string_view>

namespace shell::win32 {

std::string_view system_ui_language();

}  // namespace shell::win32
