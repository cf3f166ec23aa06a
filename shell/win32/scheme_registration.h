// Per-user registration of a link scheme under HKEY_CURRENT_USER\Software\Classes, so that the
// system starts this executable with the link as its one argument.
#pragma once

#include <string>
#include <string_view>

#include "shell/error.h"

namespace shell::win32 {

// The full path of the running executable, without the \\?\ prefix when the rest is a path that
// works without it.
Result<std::wstring> executable_path();
std::wstring without_extended_prefix(std::wstring path);

// Writes the four values (URL description, "URL Protocol", DefaultIcon, shell\open\command) for
// the scheme; the first failing step ends it with that step's error.
Status write_link_scheme(std::wstring_view scheme, std::string_view identifier,
                         std::wstring_view exe_path);

}  // namespace shell::win32
