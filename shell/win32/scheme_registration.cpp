#include "shell/win32/scheme_registration.h"

#include <windows.h>

#include "shell/win32/handles.h"
#include "shell/win32/text.h"

namespace shell::win32 {

std::wstring without_extended_prefix(std::wstring path) {
  constexpr std::wstring_view prefix = L"\\\\?\\";
  if (!std::wstring_view(path).starts_with(prefix)) return path;
  const std::wstring_view rest = std::wstring_view(path).substr(prefix.size());
  // Only a drive path short enough for the classic limit stands on its own; "\\?\UNC\..." and
  // longer paths need the prefix to mean the same file.
  const bool drive_path =
      rest.size() >= 3 &&
      ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z')) &&
      rest[1] == L':' && rest[2] == L'\\';
  // MAX_PATH is 260, so a rest of up to 259 characters is returned plain: "\\?\C:\Games\x.exe"
  // becomes "C:\Games\x.exe", while a rest of 260 or more keeps its prefix.
  if (!drive_path || rest.size() >= MAX_PATH) return path;
  return std::wstring(rest);
}

Result<std::wstring> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(last_error("executable path"));
    // GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so only
    // a shorter count is the whole path.
    if (n < buffer.size()) {
      buffer.resize(n);
      return without_extended_prefix(std::move(buffer));
    }
    // Sizes run 260, 520 and so on up to 16640, then 33280; a path that still fills 33280
    // characters ends the loop with this error.
    if (buffer.size() >= 32768) return fail("executable path: longer than 32767 characters");
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

Result<UniqueKey> create_key(HKEY parent, const std::wstring& path) {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(error_from_code("registry: create " + to_utf8(path), status));
  }
  return UniqueKey(key);
}

Status set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The count includes the terminating NUL, as REG_SZ data carries it, so the empty "URL Protocol"
  // value is 2 bytes.
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(error_from_code(
        "registry: set " + (name != nullptr ? to_utf8(name) : std::string("(default)")), status));
  }
  return {};
}

}  // namespace

Status write_link_scheme(std::wstring_view scheme, std::string_view identifier,
                         std::wstring_view exe_path) {
  const std::wstring root = L"Software\\Classes\\" + std::wstring(scheme);
  const std::wstring path(exe_path);

  auto scheme_key = create_key(HKEY_CURRENT_USER, root);
  if (!scheme_key) return std::unexpected(scheme_key.error());
  // A null name sets the key's default value, which holds the scheme's description.
  if (auto s = set_string(scheme_key->get(), nullptr, L"URL:" + to_wide(identifier) + L" protocol");
      !s) {
    return s;
  }
  if (auto s = set_string(scheme_key->get(), L"URL Protocol", L""); !s) return s;

  auto icon_key = create_key(scheme_key->get(), L"DefaultIcon");
  if (!icon_key) return std::unexpected(icon_key.error());
  if (auto s = set_string(icon_key->get(), nullptr, path + L",0"); !s) return s;

  auto command_key = create_key(scheme_key->get(), L"shell\\open\\command");
  if (!command_key) return std::unexpected(command_key.error());
  // The system puts the link in place of %1; quoting both parts keeps a path or link with spaces
  // as one argument each, e.g. "C:\Games\x.exe" "%1".
  return set_string(command_key->get(), nullptr, L"\"" + path + L"\" \"%1\"");
}

}  // namespace shell::win32
