/*
 * Decides whether a page call is allowed. It passes when any single capability covers it entirely:
 * both the window label and the web-view label are listed (or "*"), the origin is granted, and the
 * command is listed exactly. Built-in pages are judged by the local_pages flag alone, and their
 * origin is not consulted. Remote pages need a matching remote_urls pattern. An empty capability
 * list allows nothing.
 */
#include "shell/capabilities.h"

#include <algorithm>

namespace shell {
namespace {

bool label_listed(const std::vector<std::string>& labels, std::string_view label) {
  return std::any_of(labels.begin(), labels.end(),
                     [label](const std::string& entry) { return entry == "*" || entry == label; });
}

// An exact origin, or a pattern whose one trailing "*" stands for any rest.
bool origin_matches(const std::string& pattern, std::string_view origin) {
  // A lone "*" leaves an empty prefix and so matches every origin, including an empty one.
  if (!pattern.empty() && pattern.back() == '*') {
    return origin.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
  }
  return pattern == origin;
}

bool covers(const Capability& capability, const PageCall& call) {
  if (!label_listed(capability.windows, call.window_label)) return false;
  if (!label_listed(capability.webviews, call.webview_label)) return false;
  const bool origin_granted =
      call.from_local_page
          ? capability.local_pages
          : std::any_of(capability.remote_urls.begin(), capability.remote_urls.end(),
                        [&call](const std::string& pattern) {
                          return origin_matches(pattern, call.origin);
                        });
  if (!origin_granted) return false;
  return std::find(capability.commands.begin(), capability.commands.end(), call.command) !=
         capability.commands.end();
}

}  // namespace

bool is_page_call_allowed(std::span<const Capability> capabilities, const PageCall& call) {
  return std::any_of(capabilities.begin(), capabilities.end(),
                     [&call](const Capability& capability) { return covers(capability, call); });
}

}  // namespace shell
