/*
 * Gives Platform's optional recovery operations a default that fails with the operation's name, so
 * a backend overrides only what it supports; state_folder defaults to none.
 */
#include "shell/platform.h"

namespace shell {
namespace {

Status unsupported(std::string_view operation) {
  // For example load_url fails with "load_url is not supported by this backend".
  return fail(std::string(operation) + " is not supported by this backend");
}

}  // namespace

Status Platform::load_url(WindowId /*window*/, const std::string& /*address*/) {
  return unsupported("load_url");
}

Status Platform::end_page_process(WindowId /*window*/) {
  return unsupported("end_page_process");
}

Status Platform::show_error_page(WindowId /*window*/, const std::string& /*failed_address*/) {
  return unsupported("show_error_page");
}

Status Platform::show_hang_question(WindowId /*window*/) {
  return unsupported("show_hang_question");
}

Status Platform::hide_hang_question(WindowId /*window*/) {
  return unsupported("hide_hang_question");
}

Status Platform::restart_engine(WindowId /*window*/) {
  return unsupported("restart_engine");
}

std::filesystem::path Platform::state_folder(const AppConfig& /*config*/) const {
  // An empty path: nothing is kept.
  return {};
}

}  // namespace shell
