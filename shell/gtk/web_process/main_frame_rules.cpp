#include "shell/gtk/web_process/main_frame_rules.h"

#include <glib.h>

namespace shell::gtk {
namespace {

// Escape what a regular expression reads as syntax.
std::string regex_literal(std::string_view text) {
  constexpr std::string_view SPECIAL = R"(\^$.|?*+()[]{})";
  std::string out;
  for (const char c : text) {
    if (SPECIAL.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

bool matches(const std::string& filter, const std::string& address) {
  return g_regex_match_simple(filter.c_str(), address.c_str(), G_REGEX_CASELESS,
                              static_cast<GRegexMatchFlags>(0)) != FALSE;
}

}  // namespace

std::string shown_host_url_filter(const WebHost& host) {
  // User information, when there is any, ends at the first "@" and holds no "/", "?" or "#" (the
  // serialiser encodes them). After the host comes a port of digits only, then the path, a query
  // or a fragment, never more host: a longer name that starts the same is someone else's, and so
  // is "host:x@other.example/", whose host is the other one.
  const std::string port = host.default_port_only ? "" : "(:[0-9]+)?";
  return "^" + regex_literal(host.scheme) + "://([^/?#@]*@)?" + regex_literal(host.host) + port +
         "[/?#]";
}

bool main_frame_request_stopped(std::string_view address, std::span<const std::string> filters) {
  const std::string text(address);
  if (!matches("^https?:", text)) return false;
  for (const std::string& filter : filters) {
    if (matches(filter, text)) return false;
  }
  return true;
}

}  // namespace shell::gtk
