// UTF-8 <-> UTF-16 for the Windows API boundary, and Windows error codes as shell errors.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/error.h"

namespace shell::win32 {

// Invalid sequences become U+FFFD in either direction.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// "<what>: <system message> (error N)"
Error error_from_code(std::string_view what, DWORD code);
inline Error last_error(std::string_view what) {
  return error_from_code(what, GetLastError());
}
Error error_from_hresult(std::string_view what, HRESULT hr);

}  // namespace shell::win32
