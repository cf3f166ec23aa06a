// One line of the event log, and what may go into it. Support reads these lines; they must never
// carry a secret. A login link's query and fragment carry the code that signs the player in and
// page addresses carry tokens, so an address is written as its scheme, host and path only; free
// text is searched for addresses, which are cut the same way. Cookies, page content and typed
// text have no field at all.
//
//   2026-12-14T16:42:19.123Z link.queued from=second-launch link=vod.example://auth-callback
//
// A timestamp in UTC with milliseconds, the event's name, then `name=value` fields. A value with
// a space, a quote, an equals sign or nothing at all is quoted; control characters are escaped
// (\n, \t, \xHH), so an event is always one line; bytes that are not UTF-8 become U+FFFD.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/url/url.h"

namespace shell {

// The part of an address a log may hold: scheme, host (with its port) and path. An address whose
// path is opaque holds its data there (data:, javascript:, mailto:), so only its scheme is kept;
// about: pages keep their name.
std::string redacted_address(const Url& address);

// A field of an event line. The constructors are the only ways in, and each says what it keeps.
class LogField {
 public:
  // Free text (an error's description, a reason word). Addresses inside it are redacted.
  LogField(std::string_view name, std::string_view text);
  LogField(std::string_view name, const char* text) : LogField(name, std::string_view(text)) {}
  LogField(std::string_view name, const std::string& text)
      : LogField(name, std::string_view(text)) {}
  // An address: redacted_address.
  LogField(std::string_view name, const Url& address);
  template <std::integral Number>
  requires(!std::same_as<Number, bool>) LogField(std::string_view name, Number number)
      : name_(name), value_(std::to_string(number)) {}
  LogField(std::string_view name, bool yes) : name_(name), value_(yes ? "yes" : "no") {}

  std::string_view name() const { return name_; }
  // The value as it stands in the line, before quoting.
  std::string_view value() const { return value_; }

 private:
  std::string_view name_;
  std::string value_;
};

// The whole line, with its final '\n'. Event and field names are words of a-z, 0-9, '.', '-' and
// '_'; any other character in them becomes '_'. A value longer than MAX_LOG_VALUE_BYTES is cut
// (at a character's start) and ends in "…".
inline constexpr std::size_t MAX_LOG_VALUE_BYTES = 1024;
std::string event_line(std::chrono::system_clock::time_point when, std::string_view event,
                       std::span<const LogField> fields);

}  // namespace shell
