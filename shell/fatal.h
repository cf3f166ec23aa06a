// The one way start-up fails: one line on standard error, then the platform's fail-fast.
#pragma once

#include <string_view>

namespace shell {

// Writes "<message>: <cause>" and a line feed to standard error, then ends the process at once
// (abort() on Linux; __fastfail on Windows, which reports 0xC0000409). No clean-up runs.
[[noreturn]] void fatal(std::string_view message, std::string_view cause);

}  // namespace shell
