#include "shell/url_percent_encode.h"

#include <array>

namespace shell::url_detail {
namespace {

using Bits = std::uint8_t;

constexpr Bits bit(PercentEncodeSet set) {
  return static_cast<Bits>(set);
}

// One byte of flags per input byte: bit N set means "in percent-encode set N".
constexpr std::array<Bits, 256> make_table() {
  std::array<Bits, 256> table{};
  const Bits all = bit(PercentEncodeSet::c0_control) | bit(PercentEncodeSet::fragment) |
                   bit(PercentEncodeSet::query) | bit(PercentEncodeSet::special_query) |
                   bit(PercentEncodeSet::path) | bit(PercentEncodeSet::userinfo);
  // C0 controls and everything above U+007E are in every set.
  for (int c = 0; c < 0x20; ++c) table[c] = all;
  for (int c = 0x7F; c < 0x100; ++c) table[c] = all;

  const auto add = [&table](std::string_view chars, Bits bits) {
    for (const char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  const Bits fragment_up = bit(PercentEncodeSet::fragment);
  const Bits query_up = bit(PercentEncodeSet::query) | bit(PercentEncodeSet::special_query) |
                        bit(PercentEncodeSet::path) | bit(PercentEncodeSet::userinfo);
  const Bits path_up = bit(PercentEncodeSet::path) | bit(PercentEncodeSet::userinfo);
  const Bits userinfo_up = bit(PercentEncodeSet::userinfo);

  // fragment percent-encode set: C0 control set and space " < > `
  add(" \"<>`", fragment_up);
  // query percent-encode set: C0 control set and space " # < >
  add(" \"#<>", query_up);
  // special-query percent-encode set: query set and '
  add("'", bit(PercentEncodeSet::special_query));
  // path percent-encode set: query set and ? ^ ` { }
  add("?^`{}", path_up);
  // userinfo percent-encode set: path set and / : ; = @ [ \ ] ^ |
  add("/:;=@[\\]^|", userinfo_up);
  return table;
}

constexpr std::array<Bits, 256> kSets = make_table();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

bool in_percent_encode_set(PercentEncodeSet set, unsigned char byte) {
  return (kSets[byte] & bit(set)) != 0;
}

void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set) {
  for (const char c : input) percent_encode_byte(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace shell::url_detail
