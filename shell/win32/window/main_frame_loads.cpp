#include "shell/win32/window/main_frame_loads.h"

#include <algorithm>
#include <utility>

namespace shell::win32 {
namespace {

constexpr std::int32_t LAST_CERTIFICATE_STATUS = 5;  // 1-5: the server's certificate is bad
constexpr std::int32_t OPERATION_CANCELED = 14;
constexpr int FIRST_HTTP_ERROR = 400;
// Ids of committed loads kept until their completion; a runtime that never completes some (its
// browser process went) must not grow the book without end.
constexpr std::size_t KEPT_IDS = 32;

void keep(std::vector<std::uint64_t>& ids, std::uint64_t id) {
  if (ids.size() == KEPT_IDS) ids.erase(ids.begin());
  ids.push_back(id);
}

// Takes `id` out of `ids`; false when it was not there.
bool take(std::vector<std::uint64_t>& ids, std::optional<std::uint64_t> id) {
  if (!id) return false;
  const auto found = std::find(ids.begin(), ids.end(), *id);
  if (found == ids.end()) return false;
  ids.erase(found);
  return true;
}

}  // namespace

void MainFrameLoads::asked(std::optional<std::uint64_t> id) {
  if (id) refused_.push_back(*id);
}

void MainFrameLoads::went_ahead(std::optional<std::uint64_t> id, std::string address,
                                bool own_error_page) {
  if (!take(refused_, id)) return;
  if (own_error_page) {
    own_error_pages_.push_back(*id);
  } else {
    last_started_.emplace(*id, std::move(address));
  }
}

void MainFrameLoads::content_loading(std::optional<std::uint64_t> id, bool error_page) {
  if (id) {
    keep(error_page ? error_pages_ : committed_, *id);
  } else {
    unnamed_content_ = error_page;
  }
}

LoadEnd MainFrameLoads::completed(const CompletedLoad& load) {
  // A navigation the host refused ends as a failure too, but the page shown stays as it was.
  if (take(refused_, load.navigation_id)) return LoadEnd::unchanged;
  // A runtime that names no ids: the last document it committed stands for the completion.
  const std::optional<bool> unnamed =
      load.navigation_id ? std::nullopt : std::exchange(unnamed_content_, std::nullopt);
  const bool error_page = take(error_pages_, load.navigation_id) || unnamed == true;
  const bool committed = take(committed_, load.navigation_id) || unnamed == false;
  if (take(own_error_pages_, load.navigation_id)) {
    engine_error_page_ = false;
    return LoadEnd::own_error_page;
  }
  last_error_page_ = error_page;
  if (load.success) {
    engine_error_page_ = false;
    failed_address_.clear();
    return LoadEnd::finished;
  }
  // An error page shows: the runtime's (a network failure, a certificate's warning), or the
  // server's own document for an HTTP error, which is no page of the site either.
  if (error_page || load.http_status >= FIRST_HTTP_ERROR ||
      (load.web_error_status >= 1 && load.web_error_status <= LAST_CERTIFICATE_STATUS)) {
    engine_error_page_ = true;
    return LoadEnd::failed;
  }
  // The page's own window.stop(): its document came and stays.
  if (committed) {
    engine_error_page_ = false;
    return LoadEnd::finished;
  }
  if (load.web_error_status == OPERATION_CANCELED) return LoadEnd::superseded;
  // No document at all: the answer became a download (or went to another program); the page
  // that was shown is still there.
  return LoadEnd::page_stays;
}

FailedLoadAnswer MainFrameLoads::answer_failure(const CompletedLoad& load, bool page_process_gone,
                                                bool answered_with_download) const {
  return judge_failed_load({.web_error_status = load.web_error_status,
                            .http_status = load.http_status,
                            .runtime_error_page = last_error_page_,
                            .page_process_gone = page_process_gone,
                            .answered_with_download = answered_with_download});
}

std::string MainFrameLoads::failed_address(const CompletedLoad& load, std::string shown) const {
  if (load.navigation_id && last_started_ && last_started_->first == *load.navigation_id) {
    return last_started_->second;
  }
  return shown;
}

unsigned MainFrameLoads::count_failed_try(const std::string& address) {
  failed_tries_ = address == failed_address_ ? failed_tries_ + 1 : 0;
  failed_address_ = address;
  return failed_tries_;
}

void MainFrameLoads::forget_navigations() {
  refused_.clear();
  own_error_pages_.clear();
  error_pages_.clear();
  committed_.clear();
  engine_error_page_ = false;
}

}  // namespace shell::win32
