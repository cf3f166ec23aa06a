// Percent-encoding for the URL parser: the percent-encode sets, percent-encode and percent-decode.
// The parser walks UTF-8 bytes; every set contains all code points above U+007E, so encoding a
// code point's UTF-8 bytes one by one is the same as "UTF-8 percent-encode".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell::url_detail {

// The percent-encode sets, one bit each.
enum class PercentEncodeSet : std::uint8_t {
  c0_control = 1U << 0,
  fragment = 1U << 1,
  query = 1U << 2,
  special_query = 1U << 3,
  path = 1U << 4,
  userinfo = 1U << 5,
};

constexpr std::array<std::uint8_t, 256> make_percent_encode_table() {
  using S = PercentEncodeSet;
  const auto bit = [](S set) { return static_cast<std::uint8_t>(set); };
  std::array<std::uint8_t, 256> table{};
  const auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (const char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  const std::uint8_t all = bit(S::c0_control) | bit(S::fragment) | bit(S::query) |
                           bit(S::special_query) | bit(S::path) | bit(S::userinfo);
  // C0 control percent-encode set: C0 controls and everything above U+007E; in every set.
  for (int c = 0; c < 0x20; ++c) table[c] = all;
  for (int c = 0x7F; c < 0x100; ++c) table[c] = all;
  // fragment percent-encode set: C0 control set and space " < > `
  add(" \"<>`", bit(S::fragment));
  // query percent-encode set: C0 control set and space " # < >
  // (the special-query, path and userinfo sets contain it)
  add(" \"#<>", bit(S::query) | bit(S::special_query) | bit(S::path) | bit(S::userinfo));
  // special-query percent-encode set: query set and '
  add("'", bit(S::special_query));
  // path percent-encode set: query set and ? ^ ` { }  (the userinfo set contains it)
  add("?^`{}", bit(S::path) | bit(S::userinfo));
  // userinfo percent-encode set: path set and / : ; = @ [ \ ] ^ |
  add("/:;=@[\\]^|", bit(S::userinfo));
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kPercentEncodeSets = make_percent_encode_table();

inline bool in_percent_encode_set(PercentEncodeSet set, unsigned char byte) {
  return (kPercentEncodeSets[byte] & static_cast<std::uint8_t>(set)) != 0;
}

// Appends `byte` to `out`, as "%XX" when it is in `set`.
inline void percent_encode_byte(std::string& out, unsigned char byte, PercentEncodeSet set) {
  if (!in_percent_encode_set(set, byte)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append(encoded, 3);
}

// "UTF-8 percent-encode" every code point of `input` (UTF-8) with `set`, appending to `out`.
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set);

// "percent-decode": a "%" followed by two ASCII hex digits becomes that byte; all else is kept.
std::string percent_decode(std::string_view input);

inline bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace shell::url_detail
