#include "shell/gtk/window/main_frame_loads.h"

namespace shell::gtk {

bool MainFrameLoads::started() {
  if (error_page_loading_) return false;
  phase_ = Phase::provisional;
  rule_decided_ = false;
  page_stays_ = false;
  return true;
}

void MainFrameLoads::responded(std::string_view uri, bool http_error) {
  if (http_error) {
    error_address_ = std::string(uri);
  } else {
    error_address_.reset();
  }
}

void MainFrameLoads::committed(std::string_view view_uri) {
  if (phase_ == Phase::provisional) phase_ = Phase::idle;
  page_gone_ = false;
  // An HTTP error status was noted at the response, before this.
  if (!error_page_loading_ && error_address_ && *error_address_ != view_uri) error_address_.reset();
}

void MainFrameLoads::failed() {
  phase_ = Phase::failed;
}

void MainFrameLoads::error_page_for(std::string_view uri) {
  failed_tries_ = error_address_ && *error_address_ == uri ? failed_tries_ + 1 : 0;
  error_address_ = std::string(uri);
}

void MainFrameLoads::error_page_asked(std::string_view address) {
  error_address_ = std::string(address);
  failed_tries_ = 0;
}

std::optional<PageLoadEvent> MainFrameLoads::finished() {
  if (phase_ == Phase::failed) {
    phase_ = Phase::idle;
    // A navigation refused on its way leaves the page that showed, loaded as it was.
    return page_stays_ && !error_address_ ? PageLoadEvent::finished : PageLoadEvent::failed;
  }
  if (error_page_loading_) {
    error_page_loading_ = false;
    return std::nullopt;  // the failure was reported already
  }
  return error_address_ ? PageLoadEvent::failed : PageLoadEvent::finished;
}

void MainFrameLoads::process_gone() {
  page_gone_ = true;
  if (phase_ == Phase::provisional) phase_ = Phase::idle;
}

Status MainFrameLoads::document_address_usable() const {
  // The address of an error page is the failed one; the document is not that address's. While
  // the main frame is on its way elsewhere, the page on show may be gone by the time a script
  // reaches it.
  if (error_address_) return fail("an error page is shown");
  if (page_gone_) return fail("the page's process is gone");
  if (phase_ == Phase::provisional) return fail("the main frame is loading another page");
  return {};
}

std::optional<std::string> MainFrameLoads::address_to_retry() const {
  if (error_address_ && error_address_->empty()) return std::nullopt;
  return error_address_;
}

}  // namespace shell::gtk
