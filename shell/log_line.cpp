#include "shell/log_line.h"

#include <array>
#include <cstdio>
#include <optional>

namespace shell {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";     // U+2026

// Schemes whose opaque path is the data itself: a page, a script, a mail address, a number.
constexpr std::array<std::string_view, 7> DATA_SCHEMES = {
    "data", "javascript", "vbscript", "mailto", "tel", "sms", "blob"};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the UTF-8 sequence at text[at], or 0 when it is not one.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0U) != 0x80) return 0;
    code = (code << 6U) | (byte(at + i) & 0x3FU);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Valid UTF-8, cut to MAX_LOG_VALUE_BYTES at a character's start.
std::string well_formed(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), MAX_LOG_VALUE_BYTES) + ELLIPSIS.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence(text, at);
    const std::string_view piece = length == 0 ? REPLACEMENT : text.substr(at, length);
    if (out.size() + piece.size() > MAX_LOG_VALUE_BYTES) {
      out.append(ELLIPSIS);
      break;
    }
    out.append(piece);
    at += length == 0 ? 1 : length;
  }
  return out;
}

bool is_data_scheme(std::string_view scheme) {
  for (const std::string_view data : DATA_SCHEMES) {
    if (scheme == data) return true;
  }
  return false;
}

// The token as an address to redact, when it is one.
std::optional<std::string> redacted_token(std::string_view token) {
  if (token.find(':') == std::string_view::npos) return std::nullopt;
  const auto url = Url::parse(token);
  if (!url) return std::nullopt;
  const bool looks_like_address = token.find("://") != std::string_view::npos ||
                                  token.find_first_of("?#") != std::string_view::npos ||
                                  is_data_scheme(url->scheme());
  if (!looks_like_address) return std::nullopt;
  return redacted_address(*url);
}

// Free text with every address in it redacted. An address ends at white space; quotes and
// brackets around it stay.
std::string redact_text(std::string_view text) {
  constexpr std::string_view OPENERS = "\"'(<[{";
  constexpr std::string_view CLOSERS = "\"')>]},;!";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (is_space(text[at])) {
      out.push_back(text[at++]);
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !is_space(text[end])) ++end;
    std::string_view token = text.substr(at, end - at);
    std::size_t lead = 0;
    while (lead < token.size() && OPENERS.find(token[lead]) != std::string_view::npos) ++lead;
    std::size_t trail = token.size();
    while (trail > lead && CLOSERS.find(token[trail - 1]) != std::string_view::npos) --trail;
    // A sentence's full stop after an address is not part of it.
    while (trail > lead && token[trail - 1] == '.') --trail;
    const std::string_view core = token.substr(lead, trail - lead);
    if (auto redacted = redacted_token(core)) {
      out.append(token.substr(0, lead)).append(*redacted).append(token.substr(trail));
    } else if (const std::size_t mark = core.find_first_of("?#");
               mark != std::string_view::npos && mark + 1 < core.size()) {
      // What no parser takes for an address may still be one, or its end after a space
      // ("https://a b?code=…"): a query or fragment goes wherever it stands.
      out.append(token.substr(0, lead + mark)).append(token.substr(trail));
    } else {
      out.append(token);
    }
    at = end;
  }
  return out;
}

std::string name_word(std::string_view name) {
  if (name.empty()) return "_";
  std::string word(name);
  for (char& c : word) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!allowed) c = '_';
  }
  return word;
}

void append_hex_escape(std::string& out, unsigned char byte) {
  std::array<char, 5> hex{};
  std::snprintf(hex.data(), hex.size(), "\\x%02X", byte);
  out.append(hex.data(), 4);
}

// The value as it stands in the line: quoted when it must be, escaped so that it stays on it.
void append_value(std::string& out, std::string_view value) {
  const bool quoted = value.empty() || value.find_first_of(" \"=\\") != std::string_view::npos;
  if (quoted) out.push_back('"');
  for (std::size_t at = 0; at < value.size(); ++at) {
    const auto c = static_cast<unsigned char>(value[at]);
    switch (c) {
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_hex_escape(out, c);
      continue;
    }
    // What editors also take for line breaks: U+0085, U+2028, U+2029.
    const std::string_view rest = value.substr(at);
    if (rest.starts_with("\xC2\x85")) {
      out.append("\\u0085");
      ++at;
      continue;
    }
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      out.append(rest[2] == '\xA8' ? "\\u2028" : "\\u2029");
      at += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  if (quoted) out.push_back('"');
}

std::string timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto milliseconds_since = floor<milliseconds>(when);
  const auto day = floor<days>(milliseconds_since);
  const year_month_day date(day);
  const hh_mm_ss time(milliseconds_since - day);
  std::array<char, 32> text{};
  const int length = std::snprintf(
      text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
      static_cast<int>(time.subseconds().count()));
  return std::string(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

}  // namespace

std::string redacted_address(const Url& address) {
  std::string out(address.protocol());
  if (address.has_opaque_path()) {
    if (address.scheme() == "about") out.append(address.pathname());
    return out;
  }
  if (address.has_host()) out.append("//").append(address.host());
  // Without a host, a path starting with "//" is written with "/." before it, as the URL's own
  // serialisation does, so that it cannot read as a host.
  if (!address.has_host() && address.pathname().starts_with("//")) out.append("/.");
  out.append(address.pathname());
  return out;
}

LogField::LogField(std::string_view name, std::string_view text)
    : name_(name), value_(well_formed(redact_text(text))) {}

LogField::LogField(std::string_view name, const Url& address)
    : name_(name), value_(well_formed(redacted_address(address))) {}

std::string event_line(std::chrono::system_clock::time_point when, std::string_view event,
                       std::span<const LogField> fields) {
  std::string line = timestamp(when);
  line.push_back(' ');
  line.append(name_word(event));
  for (const LogField& field : fields) {
    line.push_back(' ');
    line.append(name_word(field.name()));
    line.push_back('=');
    append_value(line, field.value());
  }
  line.push_back('\n');
  return line;
}

}  // namespace shell
