// The main window's book of its main frame's loads: which navigation ids the host refused or
// started for its own error page (their completions change nothing the player sees), which address
// each started navigation was loading, whether the page shown is an engine error page, and how many
// tries of one address failed in a row (`failed_tries`). A failed load is judged by what the
// runtime showed for it (ContentLoading's IsErrorPage under its id, the HTTP status), never by its
// status alone (failed_load.h). Plain data: it touches no window and no runtime object, so that
// tables test it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/window/failed_load.h"

namespace shell::win32 {

// What the runtime reported of a main-frame navigation as it completed.
struct CompletedLoad {
  std::optional<std::uint64_t> navigation_id{};  // none when the runtime would not say
  bool success = false;
  std::int32_t web_error_status = 0;  // COREWEBVIEW2_WEB_ERROR_STATUS
  int http_status = 0;                // HttpStatusCode; 0 when none came (or not told)
};

// What a completed navigation means for the window.
enum class LoadEnd {
  unchanged,       // the host refused it: the page shown stays as it was, and nobody hears of it
  own_error_page,  // the program's own error page loaded: not the page of any address
  finished,        // a page of an address loaded (or stopped loading: window.stop())
  failed,          // a load failed: an error page shows, the runtime's or the server's
  page_stays,      // it ended without a document (it became a download): the page shown stays
  superseded,      // a newer navigation replaced it, and reports for itself
};

class MainFrameLoads {
 public:
  // NavigationStarting, before the rule is asked: the navigation counts as refused until
  // went_ahead() says otherwise, so that one whose handler threw leaves the page as it was.
  void asked(std::optional<std::uint64_t> id);
  // The rule let it go; `own_error_page` for the load of the program's own error page.
  void went_ahead(std::optional<std::uint64_t> id, std::string address, bool own_error_page);

  // ContentLoading: the navigation committed a document, or the runtime's error page.
  void content_loading(std::optional<std::uint64_t> id, bool error_page);
  LoadEnd completed(const CompletedLoad& load);
  // After completed() said `failed`: what the window puts in place of the failure. `address` is
  // failed_address(); `answered_with_download` tells whether it ever answered with a download.
  FailedLoadAnswer answer_failure(const CompletedLoad& load, bool page_process_gone,
                                  bool answered_with_download) const;
  // The address a failed navigation was loading: the one it started with, else the address the
  // runtime now shows (`shown`).
  std::string failed_address(const CompletedLoad& load, std::string shown) const;

  // An error page for `address` that retries by itself is about to show: how many tries of that
  // address had failed in a row before this one (0 for a new address).
  unsigned count_failed_try(const std::string& address);
  // The recovery rule's click-only error page stands in for the page: the count starts over.
  void forget_failed_tries() { failed_address_.clear(); }

  // The page shown is the runtime's own error page (the last load of an address failed).
  bool shows_engine_error_page() const { return engine_error_page_; }
  // The web view is gone: every navigation it had under way is forgotten.
  void forget_navigations();

 private:
  std::vector<std::uint64_t> refused_;          // refused by the host, or not yet let go
  std::vector<std::uint64_t> own_error_pages_;  // loads of the program's own error page
  std::vector<std::uint64_t> error_pages_;      // the runtime showed its error page for them
  std::vector<std::uint64_t> committed_;        // they committed a document of their address
  std::optional<bool> unnamed_content_;         // ContentLoading without an id: error page?
  bool last_error_page_ = false;                // the last completed one showed an error page
  std::optional<std::pair<std::uint64_t, std::string>> last_started_;  // id, address
  bool engine_error_page_ = false;
  // The address whose load last failed on the network, and how many tries of it failed in a row
  // before that one: the error page shown for it waits longer before trying it again.
  std::string failed_address_;
  unsigned failed_tries_ = 0;
};

}  // namespace shell::win32
