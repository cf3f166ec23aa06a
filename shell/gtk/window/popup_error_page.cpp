/*
 * Fills the popup's error page template and loads it under the failed address, or under the
 * address on show when none is given. The error page's own URL serves as the base, so the page's
 * relative resources resolve from there.
 */
#include "shell/gtk/window/popup_error_page.h"

#include "shell/error_page.h"

namespace shell::gtk {

Status load_popup_error_page(WebKitWebView* view, const PopupRules& rules,
                             const std::string& failed_address, const std::string& shown) {
  if (rules.error_page_html.empty()) return fail("the popup has no error page");
  const std::string html =
      fill_error_page(rules.error_page_html, failed_address, ErrorPageRetry::on_click_only);
  const std::string& at = failed_address.empty() ? shown : failed_address;
  webkit_web_view_load_alternate_html(view, html.c_str(), at.c_str(), rules.error_page_url.c_str());
  return {};
}

}  // namespace shell::gtk
