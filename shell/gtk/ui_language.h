// The language of the shell's own texts on Linux: the system's preferred UI languages as GLib
// reads them from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), chosen by ui_text.h's
// rule.
#pragma once

#include <string_view>

namespace shell::gtk {

std::string_view system_ui_language();

}  // namespace shell::gtk
