// The basic URL parser (without state override) and the URL serializer. The parser fills a URL
// record; the record is then serialised once into Url::href_ with the offsets of its components.
#include "shell/url/url.h"

#include <charconv>
#include <limits>
#include <utility>

#include "shell/url/url_host.h"
#include "shell/url/url_percent_encode.h"

namespace shell {

using url_detail::percent_encode_byte;
using url_detail::PercentEncodeSet;

namespace {

// A URL record. The list path is kept serialised ("/a/b" for ["a", "b"], "" for the empty list)
// so that appending, shortening and serialising are string operations on one buffer.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  // When set, path holds the opaque text as written after the scheme's ':' rather than a
  // '/'-joined list, and the segment helpers below are not applied to it.
  bool opaque_path = false;
  // An empty string and nullopt differ: "a:b?" has an empty query and serialises with its '?',
  // while "a:b" has none. The same holds for fragment and '#'.
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// code_at returns this past the end. The main loop runs p up to n inclusive, so each state gets
// one final step that sees end of input.
constexpr int kEof = -1;

struct SpecialScheme {
  std::string_view name;
  // file has none, and the port state compares static_cast<int>(port) against this value, so -1
  // never matches a parsed port.
  int default_port;  // -1 for none
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

// Besides naming the scheme, a non-null result is the parser's "special" flag: it decides whether
// '\' counts as '/', whether an empty host fails and which query encode set applies.
const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
char ascii_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

bool is_scheme_code_point(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// Every byte up to 0x20, i.e. the C0 controls and space. UTF-8 bytes are 0x80 or more and are
// never trimmed.
bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
// preprocess drops these wherever they stand, not only at the ends.
bool is_ascii_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// "Windows drive letter": an ASCII alpha followed by ':' or '|'; "normalized" when it is ':'.
bool is_windows_drive_letter(std::string_view s) {
  // The '|' form counts here. Only the path state turns it into ':', and only for the first
  // segment of a file path.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_dot_2e(std::string_view s) {
  return s == "%2e" || s == "%2E";
}
bool is_single_dot_segment(std::string_view s) {
  return s == "." || is_dot_2e(s);
}
// Besides "..", the mixed forms ".%2e" and "%2E." (four bytes) and "%2e%2e" (six bytes), in either
// hex case.
bool is_double_dot_segment(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4)
    return (s[0] == '.' && is_dot_2e(s.substr(1))) || (s[3] == '.' && is_dot_2e(s.substr(0, 3)));
  return s.size() == 6 && is_dot_2e(s.substr(0, 3)) && is_dot_2e(s.substr(3));
}

// Path list helpers over the serialised list path.
std::string_view first_segment(const std::string& path) {
  // The text between the leading '/' and the next one: "/C:/x" gives "C:", "/a" gives "a", the
  // empty list gives an empty view.
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  return std::string_view(path).substr(1, end == std::string::npos ? std::string::npos : end - 1);
}
bool path_has_one_segment(const std::string& path) {
  // "/a" has one segment; "/a/b" and "" do not.
  return !path.empty() && path.find('/', 1) == std::string::npos;
}
// A file path whose only segment is a normalised drive letter ("/C:") is kept, so ".." cannot
// climb above the drive.
void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && path_has_one_segment(url.path) &&
      is_normalized_windows_drive_letter(first_segment(url.path))) {
    return;
  }
  // A non-empty list path starts with '/', so rfind always finds one. Erasing from it drops the
  // last segment: "/a/b" becomes "/a", "/a" becomes "".
  if (!url.path.empty()) url.path.erase(url.path.rfind('/'));
}

// Removes leading and trailing C0 controls and spaces and every tab and newline; replaces
// ill-formed UTF-8 with U+FFFD, as the conversion to a scalar value string would.
std::string_view preprocess(std::string_view input, std::string& storage) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);

  // One branch-free pass (the compiler vectorises it) decides whether anything needs a copy.
  bool dirty = false;
  // The loop ORs into one flag instead of breaking early, so it has no branch that depends on the
  // data.
  for (const char c : input) {
    dirty |= is_ascii_tab_or_newline(c) || static_cast<unsigned char>(c) >= 0x80;
  }
  // Plain ASCII with no tab or newline is returned as a view of the caller's input; storage stays
  // untouched. Either way the caller must keep input and storage alive while it uses the result.
  if (!dirty) return input;

  storage.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c < 0x80) {
      if (!is_ascii_tab_or_newline(input[i])) storage.push_back(input[i]);
      ++i;
      continue;
    }
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF keep len 0 and each becomes one U+FFFD. The narrowed
    // second-byte ranges exclude overlong forms (E0, F0), surrogates (ED) and code points above
    // U+10FFFF (F4).
    std::size_t len = 0;
    std::uint32_t lower = 0x80;
    std::uint32_t upper = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lower = 0xA0;
      if (c == 0xED) upper = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lower = 0x90;
      if (c == 0xF4) upper = 0x8F;
    }
    // The maximal well-formed prefix of a bad sequence becomes one U+FFFD.
    std::size_t good = 0;
    if (len != 0) {
      good = 1;
      // The bound on input.size() treats a sequence cut off at the end like one broken by a bad
      // byte.
      while (good < len && i + good < input.size()) {
        const auto cc = static_cast<unsigned char>(input[i + good]);
        const std::uint32_t lo = good == 1 ? lower : 0x80;
        const std::uint32_t hi = good == 1 ? upper : 0xBF;
        if (cc < lo || cc > hi) break;
        ++good;
      }
    }
    if (len != 0 && good == len) {
      storage.append(input.substr(i, len));
      i += len;
    } else {
      storage.append("\xEF\xBF\xBD");
      // The bytes that did fit are replaced together and the offending byte is read again as a new
      // start. "E2 82 41" gives one U+FFFD and then 'A'; "ED A0 80" gives three, since A0 is above
      // ED's limit.
      i += good == 0 ? 1 : good;
    }
  }
  return storage;
}

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

}  // namespace

// Reads a parsed Url back into a record (for use as a base) and serialises records into Urls.
struct UrlBuilder {
  // Reads Url's private offsets and flags directly, which is why these steps sit in a struct and
  // not in the anonymous namespace.
  static UrlRecord to_record(const Url& url);
  static Url serialize(UrlRecord&& record);
  static std::optional<UrlRecord> basic_parse(std::string_view input, const Url* base);
};

// Rebuilds the components from href_ and the offsets. basic_parse only calls it when a relative
// input needs the base's parts.
UrlRecord UrlBuilder::to_record(const Url& url) {
  UrlRecord r;
  r.scheme = url.scheme();
  r.username = url.username();
  r.password = url.password();
  if (url.has_host()) r.host = std::string(url.hostname());
  const std::string_view port = url.port();
  if (!port.empty()) {
    std::uint16_t value = 0;
    // The result is not checked: the port text was written by serialize from a uint16_t, so it
    // always fits.
    std::from_chars(port.data(), port.data() + port.size(), value);
    r.port = value;
  }
  r.path = url.pathname();
  r.opaque_path = url.has_opaque_path_;
  if (url.has_query_) {
    // search_start_ is at the '?' and hash_start_ at the '#' or the end of href_; the +1 skips the
    // '?', so "a:b?" yields an empty query.
    r.query = url.href_.substr(url.search_start_ + 1, url.hash_start_ - url.search_start_ - 1);
  }
  if (url.has_fragment_) r.fragment = url.href_.substr(url.hash_start_ + 1);
  return r;
}

Url UrlBuilder::serialize(UrlRecord&& r) {
  Url url;
  std::string& out = url.href_;
  // Only a reservation: the 6 covers ':' plus five port digits, and the 2 covers a "/." prefix.
  // Too small an estimate costs one reallocation, never correctness.
  std::size_t size = r.scheme.size() + 1 + r.path.size() + 2;
  if (r.host) size += 2 + r.username.size() + r.password.size() + 2 + r.host->size() + 6;
  if (r.query) size += 1 + r.query->size();
  if (r.fragment) size += 1 + r.fragment->size();
  out.reserve(size);

  // Offsets are 32-bit; Url::parse refuses any record whose size estimate exceeds UINT32_MAX, so
  // this cast cannot truncate.
  const auto here = [&out] { return static_cast<std::uint32_t>(out.size()); };
  out += r.scheme;
  url.scheme_end_ = here();
  out.push_back(':');
  if (r.host) {
    out += "//";
    out += r.username;
    // With no credentials this equals host_start_. Otherwise password() looks for a ':' at this
    // offset to tell "u:p@" from "u@".
    url.username_end_ = here();
    if (!r.password.empty()) {
      out.push_back(':');
      out += r.password;
    }
    if (!r.username.empty() || !r.password.empty()) out.push_back('@');
    url.host_start_ = here();
    out += *r.host;
    url.host_end_ = here();
    // An empty host leaves host_start_ == host_end_, the same as no host at all, so this flag
    // keeps the two apart.
    url.has_empty_host_ = r.host->empty();
    if (r.port) {
      out.push_back(':');
      out += std::to_string(*r.port);
    }
    // Equal to host_end_ when there is no port; port() depends on that.
    url.port_end_ = here();
  } else {
    // All authority offsets collapse to the position after ':', so username(), host() and port()
    // read as empty.
    url.username_end_ = url.host_start_ = url.host_end_ = url.port_end_ = here();
    // A hostless list path starting "//" would read back as an authority, so "/." is put before
    // it. pathname_start_ is taken after the prefix: the path "//a" serialises as "s:/.//a" but
    // pathname() still returns "//a".
    if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') out += "/.";
  }
  url.pathname_start_ = here();
  out += r.path;
  url.search_start_ = here();
  if (r.query) {
    out.push_back('?');
    out += *r.query;
  }
  url.hash_start_ = here();
  if (r.fragment) {
    out.push_back('#');
    out += *r.fragment;
  }
  url.has_opaque_path_ = r.opaque_path;
  url.is_special_ = find_special(r.scheme) != nullptr;
  url.has_query_ = r.query.has_value();
  url.has_fragment_ = r.fragment.has_value();
  return url;
}

// Runs the state machine over one index p. A state that wants the current byte handled by the next
// state decrements p; one that swallows a run sets p to the run's end minus one. The loop's ++p
// then lands on the right byte.
std::optional<UrlRecord> UrlBuilder::basic_parse(std::string_view raw_input, const Url* base) {
  std::string storage;
  const std::string_view input = preprocess(raw_input, storage);
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  const auto code_at = [&](std::ptrdiff_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
  };

  UrlRecord url;
  std::optional<UrlRecord> base_record;
  // Built lazily, so inputs that never look at the base's components skip to_record. Each caller
  // is reached only after base was checked non-null.
  const auto base_rec = [&]() -> UrlRecord& {
    if (!base_record) base_record = to_record(*base);
    return *base_record;
  };
  const SpecialScheme* special = nullptr;
  State state = State::scheme_start;
  // The standard's "buffer". In the authority, host, port and file host states it only ever
  // collects a run of input bytes, so there it is a view of the input (`span`) instead of a copy.
  std::string buffer;
  // -1 means no run has begun. span(end) is input[span_start, end), so it borrows from storage,
  // which must outlive every use.
  std::ptrdiff_t span_start = -1;
  // The states that only collect bytes up to a delimiter take the whole run at once.
  const auto slice = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
    return input.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  };
  // Returns the first index at or after from that holds a delimiter, or n.
  const auto run_end = [&](std::ptrdiff_t from, auto is_delimiter) {
    while (from < n && !is_delimiter(input[static_cast<std::size_t>(from)])) ++from;
    return from;
  };
  const auto span = [&](std::ptrdiff_t end) {
    return span_start < 0 ? std::string_view{}
                          : input.substr(static_cast<std::size_t>(span_start),
                                         static_cast<std::size_t>(end - span_start));
  };
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = code_at(p);
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (is_scheme_code_point(c)) {
          // The whole run of scheme bytes is lower-cased into buffer in one step: "HTTPS:"
          // collects "https".
          const std::ptrdiff_t end = run_end(p, [](char b) { return !is_scheme_code_point(b); });
          for (const char b : slice(p, end)) buffer.push_back(ascii_lower(b));
          p = end - 1;
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          special = find_special(url.scheme);
          if (url.scheme == "file") {
            state = State::file;
          } else if (special != nullptr && base != nullptr && base->scheme() == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (special != nullptr) {
            state = State::special_authority_slashes;
          } else if (code_at(p + 1) == '/') {
            state = State::path_or_authority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          // No ':' ended the run (end of input included), so the input has no scheme. p = -1 makes
          // the loop restart at byte 0 in no_scheme; "abc" thus parses as relative.
          p = -1;
        }
        break;

      case State::no_scheme:
        // Without a base, and against an opaque base unless the input begins with '#', there is
        // nothing to resolve against: "#x" against "mailto:a" keeps path and query and sets the
        // fragment.
        if (base == nullptr || (base->has_opaque_path() && c != '#')) return std::nullopt;
        if (base->has_opaque_path() && c == '#') {
          UrlRecord& b = base_rec();
          url.scheme = b.scheme;
          special = find_special(url.scheme);
          url.path = b.path;
          url.opaque_path = true;
          url.query = b.query;
          url.fragment.emplace();
          state = State::fragment;
        } else if (base->scheme() != "file") {
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && code_at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative: {
        UrlRecord& b = base_rec();
        url.scheme = b.scheme;
        special = find_special(url.scheme);
        if (c == '/' || (special != nullptr && c == '\\')) {
          state = State::relative_slash;
        } else {
          url.username = b.username;
          url.password = b.password;
          url.host = b.host;
          url.port = b.port;
          url.path = b.path;
          url.query = b.query;
          if (c == '?') {
            // Replaces the copied base query with an empty one, which the query state then fills.
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --p;
          }
        }
        break;
      }

      case State::relative_slash:
        if (special != nullptr && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // A single leading slash: the base's authority is kept and the path starts again from
          // the root.
          UrlRecord& b = base_rec();
          url.username = b.username;
          url.password = b.password;
          url.host = b.host;
          url.port = b.port;
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && code_at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::special_authority_ignore_slashes;
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // A second '@' belongs to the credentials: the buffer gains a leading "%40".
          if (at_sign_seen) (password_token_seen ? url.password : url.username) += "%40";
          at_sign_seen = true;
          for (const char b : span(p)) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_byte(password_token_seen ? url.password : url.username,
                                static_cast<unsigned char>(b), PercentEncodeSet::userinfo);
          }
          span_start = -1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (special != nullptr && c == '\\')) {
          if (at_sign_seen && span(p).empty()) return std::nullopt;
          // Rewinds to the first byte of the pending run (the +1 offsets the loop's ++p), so the
          // host state parses it afresh. After an '@' that run is only the part after the last
          // '@'; with an empty run the delimiter itself is reread.
          p -= static_cast<std::ptrdiff_t>(span(p).size()) + 1;
          span_start = -1;
          state = State::host;
        } else {
          if (span_start < 0) span_start = p;
          // The run stops before the delimiter, so the next step sees it. ':' is not a delimiter
          // here: it stays in the run for the '@' split.
          p = run_end(p,
                      [special](char b) {
                        return b == '@' || b == '/' || b == '?' || b == '#' ||
                               (special != nullptr && b == '\\');
                      }) -
              1;
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (span(p).empty()) return std::nullopt;
          auto host = url_detail::parse_host(span(p), special == nullptr);
          if (!host) return std::nullopt;
          url.host = std::move(host);
          span_start = -1;
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (special != nullptr && c == '\\')) {
          // Only special schemes require a non-empty host; for others the empty text goes to
          // parse_host.
          if (special != nullptr && span(p).empty()) return std::nullopt;
          auto host = url_detail::parse_host(span(p), special == nullptr);
          if (!host) return std::nullopt;
          url.host = std::move(host);
          span_start = -1;
          state = State::path_start;
          --p;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          if (span_start < 0) span_start = p;
          // The run starts after p and stops at ':' and at brackets, so each of these is visited
          // alone and can update inside_brackets. span_start stays at the host's first byte
          // throughout.
          p = run_end(p + 1,
                      [special](char b) {
                        return b == ':' || b == '/' || b == '?' || b == '#' || b == '[' ||
                               b == ']' || (special != nullptr && b == '\\');
                      }) -
              1;
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          // Digits are taken one per step; the span begun at the first one grows with p.
          if (span_start < 0) span_start = p;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (special != nullptr && c == '\\')) {
          if (!span(p).empty()) {
            std::uint32_t port = 0;
            for (const char d : span(p)) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so a long run fails before it can overflow: "65536"
              // fails, "65535" passes.
              if (port > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
            }
            if (special != nullptr && static_cast<int>(port) == special->default_port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            span_start = -1;
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::file:
        url.scheme = "file";
        special = find_special(url.scheme);
        // Every file URL gets a host, empty unless file_host or the base supplies one.
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme() == "file") {
          UrlRecord& b = base_rec();
          url.host = b.host;
          url.path = b.path;
          url.query = b.query;
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          } else if (c != kEof) {
            url.query.reset();
            // p < n here since c is not end of input. Input that starts a new drive ("C:/x")
            // clears the base path instead of shortening it.
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p)))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme() == "file") {
            UrlRecord& b = base_rec();
            url.host = b.host;
            const std::string_view rest =
                p < n ? input.substr(static_cast<std::size_t>(p)) : std::string_view{};
            if (!starts_with_windows_drive_letter(rest) &&
                is_normalized_windows_drive_letter(first_segment(b.path))) {
              url.path.push_back('/');
              url.path += first_segment(b.path);
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const std::string_view text = span(p);
          span_start = -1;
          --p;
          if (is_windows_drive_letter(text)) {
            // The buffer is kept: the path state takes it as the first segment.
            buffer.assign(text);
            state = State::path;
          } else if (text.empty()) {
            url.host.emplace();
            state = State::path_start;
          } else {
            auto host = url_detail::parse_host(text, false);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host = std::move(host);
            state = State::path_start;
          }
        } else if (span_start < 0) {
          span_start = p;
        }
        break;

      case State::path_start:
        if (special != nullptr) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path:
        // A dot segment ending at '?', '#' or end of input still leaves a trailing '/': "/a/b/.."
        // gives "/a/", and "/a/./b" gives "/a/b".
        if (c == kEof || c == '/' || (special != nullptr && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special != nullptr && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path.push_back('/');
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back('/');
            url.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          const std::ptrdiff_t end = run_end(p, [special](char b) {
            return b == '/' || b == '?' || b == '#' || (special != nullptr && b == '\\');
          });
          // The segment is percent-encoded before the dot checks above, which is why those also
          // match the "%2e" forms.
          url_detail::percent_encode_append(buffer, slice(p, end), PercentEncodeSet::path);
          p = end - 1;
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.query.emplace();
          state = State::query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c == ' ') {
          const int next = code_at(p + 1);
          // Spaces reach here one at a time, since the run below stops at them. A space just
          // before '?' or '#' is written as "%20"; any other is kept.
          url.path += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          const std::ptrdiff_t end =
              run_end(p, [](char b) { return b == '?' || b == '#' || b == ' '; });
          url_detail::percent_encode_append(url.path, slice(p, end), PercentEncodeSet::c0_control);
          p = end - 1;
        }
        break;

      case State::query:
        if (c == '#') {
          url.fragment.emplace();
          state = State::fragment;
        } else if (c != kEof) {
          const std::ptrdiff_t end = run_end(p, [](char b) { return b == '#'; });
          // The '?' itself is not stored; the bytes up to '#' are encoded with the set for the
          // scheme's kind.
          url_detail::percent_encode_append(
              *url.query, slice(p, end),
              special != nullptr ? PercentEncodeSet::special_query : PercentEncodeSet::query);
          p = end - 1;
        }
        break;

      case State::fragment:
        if (c != kEof) {
          // The rest of the input is taken in one step; p = n - 1 lets the loop's ++p reach the
          // final end-of-input step.
          url_detail::percent_encode_append(*url.fragment, slice(p, n), PercentEncodeSet::fragment);
          p = n - 1;
        }
        break;
    }
    // Ends after the step that saw end of input, or sooner if a state moved p past it.
    if (p >= n) break;
  }
  return url;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // Both a failed parse and, below, a result too long for the 32-bit offsets give nullopt.
  auto record = UrlBuilder::basic_parse(input, base);
  if (!record) return std::nullopt;
  // The component offsets are 32-bit: a serialisation of 4 GiB or more is refused.
  const std::size_t size = record->scheme.size() + record->username.size() +
                           record->password.size() + (record->host ? record->host->size() : 0) +
                           record->path.size() + (record->query ? record->query->size() : 0) +
                           (record->fragment ? record->fragment->size() : 0) + 16;
  if (size > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return UrlBuilder::serialize(std::move(*record));
}

std::string_view Url::protocol() const {
  // The scheme together with its ':', e.g. "https:".
  return std::string_view(href_).substr(0, scheme_end_ + 1);
}

std::string_view Url::scheme() const {
  return std::string_view(href_).substr(0, scheme_end_);
}

std::string_view Url::username() const {
  if (!has_host()) return {};
  // The +3 steps over "://", which is present whenever there is a host.
  const std::uint32_t start = scheme_end_ + 3;
  return std::string_view(href_).substr(start, username_end_ - start);
}

std::string_view Url::password() const {
  if (username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return std::string_view(href_).substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

std::string_view Url::host() const {
  // Includes the port: "h:8080", whereas hostname() gives "h".
  return std::string_view(href_).substr(host_start_, port_end_ - host_start_);
}

std::string_view Url::hostname() const {
  return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::port() const {
  if (port_end_ == host_end_) return {};
  return std::string_view(href_).substr(host_end_ + 1, port_end_ - host_end_ - 1);
}

std::string_view Url::pathname() const {
  // Starts after any "/." prefix that serialize added.
  return std::string_view(href_).substr(pathname_start_, search_start_ - pathname_start_);
}

std::string_view Url::search() const {
  // The result includes the '?'; a lone "?" (empty query) reads the same as no query. hash() below
  // treats '#' the same way.
  if (hash_start_ - search_start_ <= 1) return {};
  return std::string_view(href_).substr(search_start_, hash_start_ - search_start_);
}

std::string_view Url::hash() const {
  if (href_.size() - hash_start_ <= 1) return {};
  return std::string_view(href_).substr(hash_start_);
}

}  // namespace shell
