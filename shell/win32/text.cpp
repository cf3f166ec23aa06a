/*
 * Converts text between UTF-8 and UTF-16 at the Windows API boundary, and turns Windows error
 * codes and HRESULTs into shell Error values carrying the system's own message. Both conversions
 * ask the API for the output length first, then fill a string of exactly that length.
 * system_message supplies the text for both error builders.
 */
#include "shell/win32/text.h"

#include <cstdio>

namespace shell::win32 {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // With no buffer the call returns the needed length in UTF-16 units; on failure that is 0 and
  // the result stays empty, and no terminator is counted.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

namespace {

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n != 0 ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // The system text ends in a line break and often a full stop; both are stripped so it fits
  // inside "what: text (error N)".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return to_utf8(message);
}

}  // namespace

Error error_from_code(std::string_view what, DWORD code) {
  std::string message(what);
  message += ": ";
  const std::string text = system_message(code);
  message += text.empty() ? "system error" : text;
  message += " (error " + std::to_string(code) + ")";
  return Error{std::move(message)};
}

Error error_from_hresult(std::string_view what, HRESULT hr) {
  char hex[16];
  // The cast keeps all 32 bits of a negative HRESULT as eight hex digits; 16 bytes hold "0x",
  // those digits and the terminator.
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  std::string message(what);
  message += ": ";
  const std::string text = system_message(static_cast<DWORD>(hr));
  // With no system text found, only the hex value follows the colon.
  if (!text.empty()) message += text + " ";
  message += std::string("(") + hex + ")";
  return Error{std::move(message)};
}

}  // namespace shell::win32
