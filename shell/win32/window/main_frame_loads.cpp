#include "shell/win32/window/main_frame_loads.h"

#include <algorithm>
#include <utility>

namespace shell::win32 {
namespace {

constexpr std::int32_t SERVER_UNREACHABLE = 6;
constexpr std::int32_t HOST_NAME_NOT_RESOLVED = 13;  // the statuses between are the network's

// Takes `id` out of `ids`; false when it was not there.
bool take(std::vector<std::uint64_t>& ids, std::optional<std::uint64_t> id) {
  if (!id) return false;
  const auto found = std::find(ids.begin(), ids.end(), *id);
  if (found == ids.end()) return false;
  ids.erase(found);
  return true;
}

}  // namespace

bool wants_own_error_page(const CompletedLoad& load) {
  return !load.success && load.web_error_status >= SERVER_UNREACHABLE &&
         load.web_error_status <= HOST_NAME_NOT_RESOLVED;
}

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

LoadEnd MainFrameLoads::completed(const CompletedLoad& load) {
  // A navigation the host refused ends as a failure too, but the page shown stays as it was.
  if (take(refused_, load.navigation_id)) return LoadEnd::unchanged;
  if (take(own_error_pages_, load.navigation_id)) {
    engine_error_page_ = false;
    return LoadEnd::own_error_page;
  }
  // A failed load shows the engine's error page: no page of the address has finished loading.
  engine_error_page_ = !load.success;
  if (load.success) failed_address_.clear();
  return load.success ? LoadEnd::finished : LoadEnd::failed;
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
  engine_error_page_ = false;
}

}  // namespace shell::win32
