// A main-frame load that fails on the network shows the built-in error page in place of the
// runtime's own, filled to try the address again by itself, and told how many tries of it failed
// in a row. (The stand-in runs no page script: the test
// loads the address again as the page's timer would.)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "log_line.h"
#include "scenario_program.h"

namespace {

using namespace kestrova_scenario;

constexpr const char* ERROR_PAGE = "https://kestrova.localhost/error.html";

// The error page's text as it was served after the last mark, once it has loaded.
std::optional<std::string> served_error_page(const Program& program) {
  std::optional<std::string> body;
  wait_for(
      [&] {
        std::string id;
        for (const Line& line : program.since_last("mark")) {
          if (line[0] == "resource" && field(line, 1) == ERROR_PAGE) body = field(line, 5);
          if (line[0] == "navigation-starting" && field(line, 2) == ERROR_PAGE) {
            id = field(line, 1);
          }
          if (body && !id.empty() && line[0] == "navigation-completed" && field(line, 1) == id) {
            return field(line, 2) == "success";
          }
        }
        return false;
      },
      DEADLINE);
  return body;
}

// The load of PLAY fails with that web error status.
void fail_to_load_play(const Program& program, int status) {
  program.settle();
  program.page({"fail-next", std::to_string(status)});
  const auto failed = program.navigate(PLAY);
  ASSERT_TRUE(failed.has_value());
  ASSERT_EQ(field(*failed, 2), "failure");
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Reconnect, EachFailedTryOfTheAddressIsCountedUntilItLoads) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  for (int tries = 0; tries < 3; ++tries) {
    fail_to_load_play(program, 12);  // CANNOT_CONNECT
    const auto page = served_error_page(program);
    ASSERT_TRUE(page.has_value()) << "try " << tries;
    EXPECT_TRUE(has(*page, "data-retry=\"by-itself\" data-tries=\"" + std::to_string(tries) + "\""))
        << *page;
    EXPECT_TRUE(has(*page, std::string("data-address=\"") + PLAY)) << *page;
  }
  // The address loads: a later failure starts counting again.
  const auto loaded = program.navigate(PLAY);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(field(*loaded, 2), "success");
  fail_to_load_play(program, 13);  // HOST_NAME_NOT_RESOLVED
  const auto page = served_error_page(program);
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(has(*page, "data-tries=\"0\"")) << *page;
  program.close_and_check();
}

// The runtime showed its error page: whatever status it gave the failure (how it maps network
// errors to statuses is not documented), the built-in page takes its place. It tries again by
// itself, except for a bad certificate, which only the player's click tries again; a navigation
// replaced by a newer one shows nothing of its own.
struct StatusCase {
  const char* name;
  int status;
  const char* retry;  // the built-in page's retry mode, or "" for none
};

class FailedLoad : public testing::TestWithParam<StatusCase> {};

TEST_P(FailedLoad, WithTheRuntimesErrorPageShowsTheBuiltInPage) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  fail_to_load_play(program, GetParam().status);
  const std::string retry = GetParam().retry;
  if (!retry.empty()) {
    const auto page = served_error_page(program);
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(has(*page, "data-retry=\"" + retry + "\"")) << *page;
  } else {
    program.settle();
    const auto started = program.seen("navigation-starting");
    EXPECT_TRUE(std::none_of(started.begin(), started.end(), [](const Line& l) {
      return field(l, 2) == ERROR_PAGE;
    })) << "no error page of the program's";
  }
  program.close_and_check();
}

INSTANTIATE_TEST_SUITE_P(Reconnect, FailedLoad,
                         testing::Values(StatusCase{"ServerUnreachable", 6, "by-itself"},
                                         StatusCase{"Timeout", 7, "by-itself"},
                                         StatusCase{"InvalidServerResponse", 8, "by-itself"},
                                         StatusCase{"ConnectionAborted", 9, "by-itself"},
                                         StatusCase{"ConnectionReset", 10, "by-itself"},
                                         StatusCase{"Disconnected", 11, "by-itself"},
                                         StatusCase{"CannotConnect", 12, "by-itself"},
                                         StatusCase{"HostNameNotResolved", 13, "by-itself"},
                                         StatusCase{"Unknown", 0, "by-itself"},
                                         StatusCase{"RedirectFailed", 15, "by-itself"},
                                         StatusCase{"CertificateExpired", 2, "on-click"},
                                         StatusCase{"OperationCanceled", 14, ""}),
                         [](const testing::TestParamInfo<StatusCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
