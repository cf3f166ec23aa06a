// Finding and starting the WebView2 runtime installed on the machine: through the public loader
// DLL when one ships beside the executable, otherwise through the installed runtime's own client
// DLL, found from the runtime's registration.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

inline constexpr std::string_view WEBVIEW2_DOWNLOAD_URL =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

struct RuntimeEntry {
  enum class Kind { loader, client } kind;
  std::wstring dll;      // absolute path
  std::wstring version;  // "a.b.c.d" as installed, or empty when the loader cannot tell
};

// The client DLL of the installed Evergreen runtime: channels stable, beta, dev, canary, each
// first per machine, then per user; a candidate counts only when its version is at least
// 86.0.616.0, it is not a browser install, and the DLL for this process's architecture exists.
std::optional<std::wstring> find_installed_runtime_client();

// The loader beside the executable, or else the installed runtime's client.
std::optional<RuntimeEntry> find_webview2_runtime();

// "a.b.c.d" compared part by part; false for anything else.
bool runtime_version_at_least(std::wstring_view version, std::wstring_view minimum);

using EnvironmentReady = std::function<void(HRESULT, ComPtr<wv2::ICoreWebView2Environment>)>;

// Loads the DLL (kept for the life of the process) and asks it for an environment on the
// calling thread, which must be a COM STA with a running message loop; ready is called from that
// loop. Fails synchronously, with the runtime's or the system's code, when the DLL or its export
// cannot be used or the call is refused.
std::expected<void, HRESULT> create_environment(const RuntimeEntry& runtime,
                                                const std::wstring& user_data_folder,
                                                EnvironmentReady ready);

// %LOCALAPPDATA%\<identifier>; the runtime keeps its profile in the EBWebView folder inside it.
Result<std::wstring> user_data_folder(std::string_view identifier);

}  // namespace shell::win32
