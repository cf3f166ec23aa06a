// Grants of host commands to pages. Backends ask is_page_call_allowed for every page call.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Capability {
  std::vector<std::string> windows;      // window labels ("*" for any)
  std::vector<std::string> webviews;     // web-view labels ("*" for any)
  bool local_pages = false;              // applies to built-in pages
  std::vector<std::string> remote_urls;  // origins; a trailing "*" matches any rest
  std::vector<std::string> commands;     // commands granted, e.g. "opener|open_url"
};

struct PageCall {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view origin;  // the calling page's origin, e.g. "https://www.example.com"
  bool from_local_page = false;
};

// True only when a capability covers that command for that window, web view and origin.
bool is_page_call_allowed(std::span<const Capability> capabilities, const PageCall& call);

}  // namespace shell
