/*
 * Percent-escapes the bytes that would break a handler's command line, one byte at a time, so
 * bytes at 0x80 and above, and with them UTF-8 characters, pass untouched.
 */
#include "shell/handoff_address.h"

namespace shell {
namespace {

bool needs_escape(unsigned char byte) {
  switch (byte) {
    case '"':
    case ' ':
    case '<':
    case '>':
    case '^':
    case '`':
    case '|':
    case '\\':
    case 0x7F:
      return true;
    default:
      return byte < 0x20;
  }
}

}  // namespace

std::string handoff_address(std::string_view address) {
  constexpr std::string_view HEX = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (!needs_escape(byte)) {
      out += c;
      continue;
    }
    out += '%';
    // High nibble first, then low: a space (0x20) becomes %20 and DEL (0x7F) becomes %7F.
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0F];
  }
  return out;
}

}  // namespace shell
