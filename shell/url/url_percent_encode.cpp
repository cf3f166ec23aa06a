/*
 * Encodes byte strings with a percent-encode set and decodes "%XX" escapes. Set membership and
 * single-byte encoding come from the header's table and inline helpers; this file adds the
 * run-copying encode loop and the decoder.
 */
#include "shell/url/url_percent_encode.h"

namespace shell::url_detail {
namespace {

// Callers check is_ascii_hex_digit first; any other character would give a meaningless value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set) {
  // Copies runs of bytes that need no encoding in one go.
  std::size_t run = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (!in_percent_encode_set(set, byte)) continue;
    // With the fragment set, "a b" finds the space at index 1: it appends "a", then "%20", and run
    // becomes 2. The final append adds "b".
    out.append(input.data() + run, i - run);
    percent_encode_byte(out, byte, set);
    run = i + 1;
  }
  out.append(input.data() + run, input.size() - run);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      // The decoded byte can be any value, including '%' or bytes that are not valid UTF-8, so
      // callers must validate the result, as parse_host does.
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace shell::url_detail
