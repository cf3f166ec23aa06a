#include "shell/url/url_host.h"

#include <utility>
#include <vector>

#include "shell/url/idna.h"
#include "shell/url/url_percent_encode.h"

namespace shell::url_detail {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// These code points are rejected in both kinds of host: opaque hosts reject exactly this list, and
// domains reject it plus the extra bytes added below.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // Adds C0 controls, '%' and DEL. The check runs after percent-decoding, so "%2F" decodes to '/'
  // and fails, and a '%' that was not decoded, as in "%zz", fails too.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Splits on '.' without allocating: calls `f(part)` for each part, stops when it returns false.
template <typename F>
bool for_each_part(std::string_view input, F&& f) {
  // "a.b." yields "a", "b" and an empty last part, and an empty input yields one empty part, so f
  // runs at least once.
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) return f(input.substr(start));
    if (!f(input.substr(start, dot - start))) return false;
    start = dot + 1;
  }
}

// "IPv4 number parser". Values that cannot fit an address are clamped above 2^32 so that the
// caller's range checks still reject them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // The prefix "0x" or "0X" selects hex and a leading "0" selects octal. "010" is 8, "0x" alone is
  // 0, "08" fails because 8 is not an octal digit, and "0" stays decimal because it is a single
  // character.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  // 2^40 is above every limit that parse_ipv4 checks (the largest is 2^32). Clamping at each step
  // keeps value * 16 + 15 far below 2^64.
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Hex letters pass the character test but fail here unless the radix is 16, so "1a" fails as a
    // decimal number.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kClamp) value = kClamp;
  }
  return value;
}

// The first longest run of two or more zero pieces, or -1.
int ipv6_compress_index(const std::array<std::uint16_t, 8>& address) {
  int best = -1;
  // Starting at 1 means a lone zero piece is never compressed, and the strict '>' keeps the first
  // of equal runs: {1,0,0,2,0,0,3,4} gives 1.
  int best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  return best;
}

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// "domain to ASCII" with beStrict false. An ASCII domain is only lower-cased, Punycode labels
// included: browsers do not validate them, and the web-platform-tests data agrees.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    result.assign(domain);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
  } else {
    auto mapped = idna::domain_to_ascii(domain);
    if (!mapped) return std::nullopt;
    result = std::move(*mapped);
  }
  // An empty result fails here, so an empty host is rejected for special URLs.
  if (result.empty()) return std::nullopt;
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

// "UTF-8 decode without BOM" would turn ill-formed bytes into U+FFFD, which IDNA processing
// rejects; so a domain that is not well-formed UTF-8 fails here already.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // Lead bytes 0x80-0xC1 and those above 0xF4 fail. The range check below rejects overlong 3-
    // and 4-byte forms and surrogates: ED A0 80 decodes to U+D800 and fails.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

bool ends_in_a_number(std::string_view input) {
  if (input.empty()) return false;
  // One trailing dot is ignored, so "1.2.3." tests "3", and "." alone is false.
  if (input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // A last label that is not decimal still counts if it parses as an IPv4 number. "a.0x1f" is
  // true; "example.com" is false because 'c' is not a decimal digit.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // At most one trailing dot is dropped, and none when the input is just ".".
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  bool ok = for_each_part(input, [&](std::string_view part) {
    // A fifth part fails. An empty part, as in "1..2", fails in parse_ipv4_number.
    if (count == 4) return false;
    const auto number = parse_ipv4_number(part);
    if (!number) return false;
    numbers[count++] = *number;
    return true;
  });
  if (!ok) return std::nullopt;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last number fills the remaining 5 - count bytes. For "0x7f.1": count is 2, last is 1 <
  // 2^24, and ipv4 = 1 + (127 << 24) = 0x7F000001.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  const auto at = [&](std::size_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[i]) : -1;
  };
  // A leading ':' must start "::". It leaves piece 0 zero and sets compress to 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    // This is the second ':' of a "::" that follows a piece. piece_index moves past a slot that
    // stays zero, and compress marks the first piece that is moved at the end.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read. A fifth digit is then neither ':' nor the end, so it fails
    // below.
    while (length < 4 && p < n && is_ascii_hex_digit(input[p])) {
      const char c = input[p];
      const unsigned digit = c <= '9'   ? static_cast<unsigned>(c - '0')
                             : c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                        : static_cast<unsigned>(c - 'a' + 10);
      value = value * 0x10 + digit;
      ++p;
      ++length;
    }
    // An embedded IPv4 address: the digits just read are read again as decimal. It needs two free
    // pieces (index at most 6), and each pair of numbers fills one piece.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (p >= n || !is_ascii_digit(input[p])) return std::nullopt;
        while (p < n && is_ascii_digit(input[p])) {
          const int number = input[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A ':' must be followed by more input, so a single trailing ':' fails.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::", all eight pieces must be present.
    return std::nullopt;
  }
  return address;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  // Opaque hosts keep their case and existing escapes; only C0 controls, DEL and bytes above 0x7E
  // are encoded.
  percent_encode_append(out, input, PercentEncodeSet::c0_control);
  return out;
}

void serialize_ipv4(std::string& out, std::uint32_t address) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
}

void serialize_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  const int compress = ipv6_compress_index(address);
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // At the compressed run the previous piece has already written its ':', so one more is enough,
    // except at index 0. ignore0 skips the rest of the zero run, and a run that reaches the end
    // leaves "1::".
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Leading zero nibbles are dropped, but shift 0 always prints, so a zero piece prints "0".
      // The digits are lowercase.
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // Brackets are checked before the opaque branch, so non-special URLs also get IPv6 parsing. "["
  // alone fails the size check.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    std::string out = "[";
    serialize_ipv6(out, *address);
    out.push_back(']');
    return out;
  }
  if (is_opaque) return parse_opaque_host(input);
  std::string decoded;
  std::string_view domain = input;
  // The decoded copy is made only when a '%' is present.
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  if (!is_valid_utf8(domain)) return std::nullopt;
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return std::nullopt;
  // The numeric check runs on the mapped ASCII result, not the raw input.
  if (ends_in_a_number(*ascii_domain)) {
    const auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    std::string out;
    serialize_ipv4(out, *address);
    return out;
  }
  return ascii_domain;
}

}  // namespace shell::url_detail
