#include "shell/win32/window/failed_load.h"

namespace shell::win32 {
namespace {

// COREWEBVIEW2_WEB_ERROR_STATUS: the certificate statuses, and the one the runtime gives a
// navigation cancelled by the host or replaced by a newer one.
constexpr std::int32_t FIRST_CERTIFICATE_STATUS = 1;  // CERTIFICATE_COMMON_NAME_IS_INCORRECT
constexpr std::int32_t LAST_CERTIFICATE_STATUS = 5;   // CERTIFICATE_IS_INVALID
constexpr std::int32_t OPERATION_CANCELED = 14;

bool is_certificate_status(std::int32_t status) {
  return status >= FIRST_CERTIFICATE_STATUS && status <= LAST_CERTIFICATE_STATUS;
}

}  // namespace

FailedLoadAnswer judge_failed_load(const FailedLoad& load) {
  // The recovery rule answers for a page whose process has gone.
  if (load.page_process_gone) return FailedLoadAnswer::leave_page;
  // A bad certificate is never passed: no warning page with a way through, and no try by itself
  // (a wrong clock or a captive portal may clear, which the player sees first).
  // The runtime completes the navigation with the certificate's status before it asks the
  // program about the certificate, and shows its own warning page meanwhile or when not asked.
  if (is_certificate_status(load.web_error_status)) {
    return FailedLoadAnswer::error_page_on_click;
  }
  // Cancelled or replaced, stopped by the page, turned into a download, or the server's own
  // document for an HTTP error: the runtime showed no error page, and the page stays.
  if (!load.runtime_error_page || load.http_status != 0 ||
      load.web_error_status == OPERATION_CANCELED) {
    return FailedLoadAnswer::leave_page;
  }
  // Loading again by itself an address that answered with a download would ask to save it again
  // and again.
  if (load.answered_with_download) return FailedLoadAnswer::error_page_on_click;
  return FailedLoadAnswer::error_page_retrying;
}

}  // namespace shell::win32
