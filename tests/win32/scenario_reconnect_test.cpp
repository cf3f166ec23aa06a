// A main-frame load that fails on the network shows the built-in error page in place of the
// runtime's own, filled to try the address again by itself, and told how many tries of it failed
// in a row; other failures keep the runtime's page. (The stand-in runs no page script: the test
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

struct StatusCase {
  const char* name;
  int status;
  bool ours;  // the built-in page, which tries again by itself
};

class FailedLoad : public testing::TestWithParam<StatusCase> {};

TEST_P(FailedLoad, ShowsTheBuiltInPageOnlyForTheNetworksFailures) {
  Program program({});
  ASSERT_TRUE(program.started());
  program.start_page_loaded();
  fail_to_load_play(program, GetParam().status);
  if (GetParam().ours) {
    EXPECT_TRUE(served_error_page(program).has_value());
  } else {
    program.settle();
    const auto started = program.seen("navigation-starting");
    EXPECT_TRUE(std::none_of(started.begin(), started.end(), [](const Line& l) {
      return field(l, 2) == ERROR_PAGE;
    })) << "the runtime's own page stays";
  }
  program.close_and_check();
}

INSTANTIATE_TEST_SUITE_P(
    Reconnect, FailedLoad,
    testing::Values(
        StatusCase{"ServerUnreachable", 6, true}, StatusCase{"Timeout", 7, true},
        StatusCase{"InvalidServerResponse", 8, true}, StatusCase{"ConnectionAborted", 9, true},
        StatusCase{"ConnectionReset", 10, true}, StatusCase{"Disconnected", 11, true},
        StatusCase{"CannotConnect", 12, true}, StatusCase{"HostNameNotResolved", 13, true},
        // A server's own error document, a certificate warning, a stop, a redirect.
        StatusCase{"Unknown", 0, false}, StatusCase{"CertificateExpired", 2, false},
        StatusCase{"OperationCanceled", 14, false}, StatusCase{"RedirectFailed", 15, false}),
    [](const testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.name); });

}  // namespace
