// A popup's error page: the built-in page shown in place of a page that kept losing its renderer,
// which tries the address again on a click only (the payment step it stands for is never sent
// again by itself) and at the popup rule like any load of the page. It remembers which address it
// stands for, so that the popup's title and address are that one's while it shows, and which load
// is its own, so that no rule judges it. Plain data: the popup loads it and serves its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/win32/local_pages.h"

namespace shell::win32 {

class PopupErrorPage {
 public:
  // The error page as the window has it: its address, and its text with the placeholders.
  PopupErrorPage(std::string url, std::string html);

  bool available() const { return !url_.empty(); }
  // Fills the page for `failed_address`; the popup then loads url().
  void fill(const std::string& failed_address);
  const std::string& url() const { return url_; }

  // NavigationStarting: true for the load of the page just filled, which no rule judges (the
  // popup rule keeps pages from the built-in host).
  bool is_own_load(std::string_view uri);
  // The rule let another navigation go: the page is no longer shown.
  void navigation_allowed();

  // The address the popup shows: the one the error page stands for while it shows.
  std::string shown(std::string source) const;
  // Its text while it is to be served.
  FilledPage filled() const;

 private:
  std::string url_;
  std::string html_;
  bool load_pending_ = false;
  std::optional<std::string> stands_for_;  // the address the error page stands for
  std::string text_;                       // the error page, filled
};

}  // namespace shell::win32
