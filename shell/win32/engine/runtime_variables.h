// Environment variables that the WebView2 runtime reads in the client's own process. Those that
// open the logged-in session to another program are cleared before an environment is made.
#pragma once

#include <array>

namespace shell::win32 {

inline constexpr std::array<const wchar_t*, 2> CLEARED_RUNTIME_VARIABLES = {
    // Any browser switch: a remote-debugging port into the session, a disabled sandbox.
    L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
    // A named pipe told of every web view, through which a script debugger attaches.
    L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",
};

void clear_widening_runtime_variables();

}  // namespace shell::win32
