#include "shell/win32/window/popup_error_page.h"

#include <utility>

#include "shell/error_page.h"

namespace shell::win32 {

PopupErrorPage::PopupErrorPage(std::string url, std::string html)
    : url_(std::move(url)), html_(std::move(html)) {}

void PopupErrorPage::fill(const std::string& failed_address) {
  // Never by itself: the payment step the address stands for is sent again on a click only.
  text_ = fill_error_page(html_, failed_address, ErrorPageRetry::on_click_only);
  stands_for_ = failed_address;
  load_pending_ = true;
}

bool PopupErrorPage::is_own_load(std::string_view uri) {
  if (!load_pending_ || uri != url_) return false;
  load_pending_ = false;
  return true;
}

void PopupErrorPage::navigation_allowed() {
  load_pending_ = false;
  stands_for_.reset();
}

std::string PopupErrorPage::shown(std::string source) const {
  return stands_for_ ? *stands_for_ : std::move(source);
}

FilledPage PopupErrorPage::filled() const {
  if (!stands_for_) return {};
  return {url_, text_};
}

}  // namespace shell::win32
