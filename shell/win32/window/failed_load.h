// What the main window shows after a main-frame load that did not succeed, judged by what the
// runtime showed rather than by its error status alone: the status says little (9, "connection
// aborted", is also a page's window.stop() and a navigation that turned into a download), while
// ContentLoading says whether the runtime went on to its own error page for that navigation.
// Pure, and free of the runtime's headers, so that its table runs with the unit tests.
#pragma once

#include <cstdint>

namespace shell::win32 {

enum class FailedLoadAnswer {
  leave_page,           // the page shown stays as it is
  error_page_retrying,  // the program's error page, which tries the address again by itself
  error_page_on_click,  // the program's error page, which tries again only when the player asks
};

struct FailedLoad {
  std::int32_t web_error_status = 0;    // COREWEBVIEW2_WEB_ERROR_STATUS of NavigationCompleted
  int http_status = 0;                  // HttpStatusCode; 0 when no HTTP answer came
  bool runtime_error_page = false;      // ContentLoading with IsErrorPage for its NavigationId
  bool page_process_gone = false;       // the page's renderer has gone meanwhile
  bool answered_with_download = false;  // the address answered with a download before
};

FailedLoadAnswer judge_failed_load(const FailedLoad& load);

}  // namespace shell::win32
