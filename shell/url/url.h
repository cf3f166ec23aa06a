// A WHATWG URL Standard parser. The navigation policy compares hosts byte for byte, so this must
// agree with browsers exactly; the web-platform-tests data is the judge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

class Url {
 public:
  // The basic URL parser without state override. Returns nothing on failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // Getters named like the URL API. The serialisation is stored once; getters return views of it.
  std::string_view href() const { return href_; }
  std::string_view protocol() const;  // "https:" (with the colon)
  std::string_view scheme() const;    // "https"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // hostname plus ":port" when a port is set
  std::string_view hostname() const;  // the host text: "" for a null host, "[::1]" for IPv6
  std::string_view port() const;      // "" when the port is null (or the scheme's default)
  std::string_view pathname() const;
  std::string_view search() const;  // "?..." or "" when the query is null or empty
  std::string_view hash() const;    // "#..." or "" when the fragment is null or empty

  bool has_host() const { return host_start_ != host_end_ || has_empty_host_; }
  bool has_opaque_path() const { return has_opaque_path_; }
  bool is_special() const { return is_special_; }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend struct UrlBuilder;
  Url() = default;

  // The serialisation and the offsets of its components:
  // scheme ":" ["//" [username [":" password] "@"] host [":" port]] path ["?" query] ["#" fragment]
  std::string href_;
  std::uint32_t scheme_end_ = 0;     // index of ':'
  std::uint32_t username_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t port_end_ = 0;       // == host_end_ when no port
  std::uint32_t pathname_start_ = 0;
  std::uint32_t search_start_ = 0;   // index of '?' or pathname end when no query
  std::uint32_t hash_start_ = 0;     // index of '#' or href_.size() when no fragment
  bool has_empty_host_ = false;      // host is the empty string (not null), e.g. "file:///"
  bool has_opaque_path_ = false;
  bool is_special_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

}  // namespace shell
