/*
 * Fills the built-in error page by replacing the first retry, tries and address placeholders, in
 * that order. The address goes in last, so its text is never searched for another placeholder. The
 * address is also passed through html_escaped before it goes in.
 */
#include "shell/error_page.h"

#include <string>

namespace shell {
namespace {

std::string html_escaped(std::string_view text) {
  std::string out;
  // The output can only grow, so the input size is a floor: "a<b" (3 bytes) becomes "a&lt;b" (6
  // bytes).
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string fill_error_page(std::string_view html, std::string_view failed_address,
                            ErrorPageRetry retry, unsigned earlier_tries) {
  std::string page(html);
  if (const std::size_t at = page.find(RETRY_PLACEHOLDER); at != std::string::npos) {
    page.replace(at, RETRY_PLACEHOLDER.size(),
                 retry == ErrorPageRetry::by_itself ? "by-itself" : "on-click");
  }
  // The count is written in decimal: earlier_tries 3 puts "3" where TRIES_PLACEHOLDER stood.
  if (const std::size_t at = page.find(TRIES_PLACEHOLDER); at != std::string::npos) {
    page.replace(at, TRIES_PLACEHOLDER.size(), std::to_string(earlier_tries));
  }
  if (const std::size_t at = page.find(FAILED_ADDRESS_PLACEHOLDER); at != std::string::npos) {
    page.replace(at, FAILED_ADDRESS_PLACEHOLDER.size(), html_escaped(failed_address));
  }
  return page;
}

}  // namespace shell
