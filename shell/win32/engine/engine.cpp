/*
 * Finds a WebView2 runtime to start and asks it for an environment. find_webview2_runtime prefers
 * WebView2Loader.dll beside the executable; otherwise find_installed_runtime_client walks the
 * registry entries of each channel and keeps the first folder whose version, browser-install check
 * and DLL file all pass. create_environment loads the chosen DLL, wraps the caller's ready
 * function in a reference-counted handler and calls the export that matches the entry's kind.
 * user_data_folder supplies the profile folder passed to that call.
 */
#include "shell/win32/engine/engine.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <cwchar>

#include "shell/win32/engine/runtime_variables.h"
#include "shell/win32/handles.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/text.h"

namespace shell::win32 {
namespace {

// EdgeUpdate application ids of the channels that carry the runtime, in search order.
constexpr std::array<const wchar_t*, 4> CHANNELS = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // WebView2 Runtime (stable)
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};
constexpr std::wstring_view MINIMUM_VERSION = L"86.0.616.0";

#if defined(_M_ARM64) || defined(__aarch64__)
constexpr const wchar_t* CLIENT_ARCH = L"arm64";
#elif defined(_M_X64) || defined(__x86_64__)
constexpr const wchar_t* CLIENT_ARCH = L"x64";
#else
constexpr const wchar_t* CLIENT_ARCH = L"x86";
#endif

std::optional<std::array<unsigned long, 4>> parse_version(std::wstring_view text) {
  std::array<unsigned long, 4> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dot = text.find(L'.');
    const std::wstring_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 9) return std::nullopt;
    for (const wchar_t c : part) {
      if (c < L'0' || c > L'9') return std::nullopt;
      parts[i] = parts[i] * 10 + static_cast<unsigned long>(c - L'0');
    }
    const bool last = i + 1 == parts.size();
    if (last != (dot == std::wstring_view::npos)) return std::nullopt;
    if (!last) text.remove_prefix(dot + 1);
  }
  return parts;
}

// Reads the 32-bit registry view. A missing key or value, a type other than REG_SZ, or an empty
// value all give nullopt.
std::optional<std::wstring> read_string(HKEY root, const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const UniqueKey owned(opened);
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      type != REG_SZ || bytes == 0) {
    return std::nullopt;
  }
  // One wide character more than the reported size, so a stored string lacking its terminator
  // still ends in one; an odd byte count is rounded down first.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                       &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Drops the terminator and anything after it.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The folder's last component is taken as the runtime version, e.g.
// "...\Application\120.0.2210.91\" is trimmed to "...\Application\120.0.2210.91" and checked as
// "120.0.2210.91".
std::optional<std::wstring> client_in(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder.empty()) return std::nullopt;
  // A browser install is never a valid backing runtime.
  if (folder.find(L"\\Edge\\Application\\") != std::wstring::npos) return std::nullopt;
  const std::size_t slash = folder.find_last_of(L"\\/");
  const std::wstring_view version =
      std::wstring_view(folder).substr(slash == std::wstring::npos ? 0 : slash + 1);
  if (!runtime_version_at_least(version, MINIMUM_VERSION)) return std::nullopt;
  std::wstring dll = folder + L"\\EBWebView\\" + CLIENT_ARCH + L"\\EmbeddedBrowserWebView.dll";
  if (!is_file(dll)) return std::nullopt;
  return dll;
}

std::optional<std::wstring> executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small the path comes back truncated with n equal to the buffer size,
    // so the buffer doubles (260, 520, ...) and stops once it reaches 32768.
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::nullopt;
  // Keeps only the folder, dropping the executable's file name.
  path.resize(slash);
  return path;
}

HRESULT last_hresult() {
  const DWORD code = GetLastError();
  // HRESULT_FROM_WIN32(ERROR_SUCCESS) would be S_OK, so a failure with no error code set is
  // reported as E_FAIL instead.
  return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

// <runtime folder named for its version>\\EBWebView\\<arch>\\EmbeddedBrowserWebView.dll
std::wstring version_of_client(std::wstring_view dll) {
  // Three levels up from the DLL: its file name, the architecture folder and EBWebView, leaving
  // the version-named folder as the last component. A path with too few separators gives an empty
  // version.
  for (int up = 0; up < 3; ++up) {
    const std::size_t slash = dll.find_last_of(L"\\/");
    if (slash == std::wstring_view::npos) return {};
    dll = dll.substr(0, slash);
  }
  const std::size_t slash = dll.find_last_of(L"\\/");
  return std::wstring(slash == std::wstring_view::npos ? dll : dll.substr(slash + 1));
}

// The version Microsoft's loader would start, as it reports it.
std::wstring loader_runtime_version(const std::wstring& loader) {
  const HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return {};
  using VersionFn = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, LPWSTR*);
  auto available = proc_address<VersionFn>(module, "GetAvailableCoreWebView2BrowserVersionString");
  CoTaskMemString version;
  // Asks with no browser folder; any failure, or no string returned, gives an empty version.
  if (available == nullptr || FAILED(available(nullptr, version.put())) || !version.get()) {
    return {};
  }
  return version.get();
}

}  // namespace

bool runtime_version_at_least(std::wstring_view version, std::wstring_view minimum) {
  const auto have = parse_version(version);
  const auto need = parse_version(minimum);
  return have && need && *have >= *need;
}

std::optional<std::wstring> find_installed_runtime_client() {
  for (const wchar_t* channel : CHANNELS) {
    const std::wstring key =
        std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
    // The first candidate that passes client_in wins; one that fails does not stop the search.
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      if (auto folder = read_string(root, key, L"EBWebView")) {
        if (auto dll = client_in(std::move(*folder))) return dll;
      }
    }
  }
  return std::nullopt;
}

std::optional<RuntimeEntry> find_webview2_runtime() {
  if (auto folder = executable_folder()) {
    std::wstring loader = *folder + L"\\WebView2Loader.dll";
    // A loader that is present is used even when its version cannot be read, in which case the
    // entry's version is empty.
    if (is_file(loader)) {
      std::wstring version = loader_runtime_version(loader);
      return RuntimeEntry{RuntimeEntry::Kind::loader, std::move(loader), std::move(version)};
    }
  }
  if (auto client = find_installed_runtime_client()) {
    std::wstring version = version_of_client(*client);
    return RuntimeEntry{RuntimeEntry::Kind::client, std::move(*client), std::move(version)};
  }
  return std::nullopt;
}

std::expected<void, HRESULT> create_environment(const RuntimeEntry& runtime,
                                                const std::wstring& user_data_folder,
                                                EnvironmentReady ready) {
  clear_widening_runtime_variables();
  // Kept loaded for the life of the process: the environment's objects live in it.
  const HMODULE module =
      LoadLibraryExW(runtime.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return std::unexpected(last_hresult());

  // The returned ComPtr holds the first reference and drops it when this function returns; the
  // callback survives only through references the runtime took on the handler.
  auto handler = make_handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              wv2::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [ready = std::move(ready)](HRESULT result, wv2::ICoreWebView2Environment* environment) {
        ComPtr<wv2::ICoreWebView2Environment> kept;
        if (SUCCEEDED(result) && environment != nullptr) {
          // QueryInterface adds a reference of its own, so kept does not depend on the borrowed
          // argument outliving the callback.
          environment->lpVtbl->QueryInterface(environment, wv2::IID_ICoreWebView2Environment,
                                              kept.put_void());
        }
        // Decided before the call: the argument that takes kept over may be made first.
        const HRESULT outcome = kept ? result : (FAILED(result) ? result : E_NOINTERFACE);
        ready(outcome, std::move(kept));
        // Always S_OK: the outcome reaches the caller through ready, not through the runtime.
        return S_OK;
      });

  HRESULT started = E_FAIL;
  if (runtime.kind == RuntimeEntry::Kind::loader) {
    auto create = proc_address<wv2::CreateCoreWebView2EnvironmentWithOptionsFn>(
        module, "CreateCoreWebView2EnvironmentWithOptions");
    // A missing export fails synchronously with the system's code from the lookup.
    if (create == nullptr) return std::unexpected(last_hresult());
    // Passes no browser folder and no options, only the profile folder and the handler.
    started = create(nullptr, user_data_folder.c_str(), nullptr, handler.get());
  } else {
    auto create = proc_address<wv2::CreateWebViewEnvironmentWithOptionsInternalFn>(
        module, "CreateWebViewEnvironmentWithOptionsInternal");
    if (create == nullptr) return std::unexpected(last_hresult());
    // Installed (Evergreen) runtime; hand over to a running browser process of another version.
    started = create(true, 0, user_data_folder.c_str(), nullptr, handler.get());
  }
  // A refused call is returned as is; ready is then not expected from this attempt.
  if (FAILED(started)) return std::unexpected(started);
  return {};
}

// Private to the player as made: %LOCALAPPDATA% grants access to the user, SYSTEM and the
// Administrators only, inheritable by everything below it, and the program names the folder
// without an access list of its own (nothing here passes security attributes), so the profile
// (the cookies that keep the player signed in, local storage, cache) inherits exactly that. It is
// the per-user, non-roaming, persistent local folder: the session survives a restart.
Result<std::wstring> user_data_folder(std::string_view identifier) {
  CoTaskMemString local;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, local.put());
  if (FAILED(hr)) return std::unexpected(error_from_hresult("local application data folder", hr));
  // The identifier is converted from UTF-8 and appended as one folder name; local frees the
  // system's string on return.
  return std::wstring(local.get()) + L"\\" + to_wide(identifier);
}

}  // namespace shell::win32
