// Percent-encoding for the URL parser: the percent-encode sets, percent-encode and percent-decode.
// The parser walks UTF-8 bytes; every set contains all code points above U+007E, so encoding a
// code point's UTF-8 bytes one by one is the same as "UTF-8 percent-encode".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell::url_detail {

// The percent-encode sets, each a superset of the one before it (except special-query, which
// adds only U+0027 to the query set).
enum class PercentEncodeSet : std::uint8_t {
  c0_control = 1U << 0,
  fragment = 1U << 1,
  query = 1U << 2,
  special_query = 1U << 3,
  path = 1U << 4,
  userinfo = 1U << 5,
};

bool in_percent_encode_set(PercentEncodeSet set, unsigned char byte);

// Appends `byte` to `out`, as "%XX" when it is in `set`.
inline void percent_encode_byte(std::string& out, unsigned char byte, PercentEncodeSet set) {
  if (!in_percent_encode_set(set, byte)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// "UTF-8 percent-encode" every code point of `input` (UTF-8) with `set`, appending to `out`.
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set);

// "percent-decode": a "%" followed by two ASCII hex digits becomes that byte; all else is kept.
std::string percent_decode(std::string_view input);

inline bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace shell::url_detail
