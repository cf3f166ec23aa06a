#include "shell/gtk/window/main_frame_rules.h"

#include <string_view>

#include "shell/json.h"

namespace shell::gtk {
namespace {

// The engine's URL filters are a small regular-expression language: escape what it reads as one.
std::string regex_literal(std::string_view text) {
  constexpr std::string_view SPECIAL = R"(\^$.|?*+()[]{})";
  std::string out;
  for (const char c : text) {
    if (SPECIAL.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string main_frame_document_rule(const std::string& url_filter, std::string_view action) {
  return R"({"trigger":{"url-filter":)" + json::write_string(url_filter) +
         R"(,"resource-type":["document"],"load-context":["top-frame"]},"action":{"type":")" +
         std::string(action) + R"("}})";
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

std::string main_frame_rules_json(std::span<const WebHost> shown) {
  std::string rules = "[" + main_frame_document_rule("^https?:", "block");
  for (const WebHost& host : shown) {
    rules += "," + main_frame_document_rule(shown_host_url_filter(host), "ignore-previous-rules");
  }
  return rules + "]";
}

}  // namespace shell::gtk
