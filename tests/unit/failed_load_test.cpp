// The main window's answer to a main-frame load that did not succeed, from what the runtime
// reported of it: its status, whether it showed its own error page, the HTTP status, and what
// else the window knows of the load.
#include "shell/win32/window/failed_load.h"

#include <gtest/gtest.h>

namespace shell::win32 {
namespace {

using A = FailedLoadAnswer;

struct JudgeCase {
  const char* what;
  FailedLoad load;
  FailedLoadAnswer answer;
};
void PrintTo(const JudgeCase& c, std::ostream* out) {
  *out << c.what;
}

class FailedLoads : public testing::TestWithParam<JudgeCase> {};

TEST_P(FailedLoads, AreJudgedByWhatTheRuntimeShowed) {
  EXPECT_EQ(judge_failed_load(GetParam().load), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, FailedLoads,
    testing::Values(
        // The network failed and the runtime showed its error page: ours, trying by itself,
        // whatever status the runtime chose for it.
        JudgeCase{"unreachable",
                  {.web_error_status = 6, .runtime_error_page = true},
                  A::error_page_retrying},
        JudgeCase{"timed out",
                  {.web_error_status = 7, .runtime_error_page = true},
                  A::error_page_retrying},
        JudgeCase{"aborted, with an error page",
                  {.web_error_status = 9, .runtime_error_page = true},
                  A::error_page_retrying},
        JudgeCase{"disconnected",
                  {.web_error_status = 11, .runtime_error_page = true},
                  A::error_page_retrying},
        JudgeCase{"name not resolved",
                  {.web_error_status = 13, .runtime_error_page = true},
                  A::error_page_retrying},
        JudgeCase{"unknown status, with an error page",
                  {.web_error_status = 0, .runtime_error_page = true},
                  A::error_page_retrying},
        // No error page: the page stays.
        JudgeCase{"turned into a download (9, no page)", {.web_error_status = 9}, A::leave_page},
        JudgeCase{"window.stop() after a success",
                  {.web_error_status = 9, .http_status = 200},
                  A::leave_page},
        JudgeCase{
            "a network status without an error page", {.web_error_status = 12}, A::leave_page},
        JudgeCase{"cancelled or replaced", {.web_error_status = 14}, A::leave_page},
        JudgeCase{"cancelled, error page seen",
                  {.web_error_status = 14, .runtime_error_page = true},
                  A::leave_page},
        // The server answered: its own document (or the runtime's page for an empty one) stays.
        JudgeCase{"HTTP 503 document", {.web_error_status = 0, .http_status = 503}, A::leave_page},
        JudgeCase{"HTTP 404 document", {.web_error_status = 0, .http_status = 404}, A::leave_page},
        JudgeCase{"HTTP 500, empty: the runtime's page",
                  {.web_error_status = 0, .http_status = 500, .runtime_error_page = true},
                  A::leave_page},
        JudgeCase{
            "login asked (17, 401)", {.web_error_status = 17, .http_status = 401}, A::leave_page},
        // Certificates: refused, and tried again only on a click.
        JudgeCase{"an expired certificate", {.web_error_status = 2}, A::error_page_on_click},
        JudgeCase{"a certificate status, before the runtime asks",
                  {.web_error_status = 1},
                  A::error_page_on_click},
        JudgeCase{"the runtime's certificate page",
                  {.web_error_status = 5, .runtime_error_page = true},
                  A::error_page_on_click},
        // What the window knows besides.
        JudgeCase{"the page's process has gone",
                  {.web_error_status = 6, .runtime_error_page = true, .page_process_gone = true},
                  A::leave_page},
        JudgeCase{"gone, with a bad certificate",
                  {.web_error_status = 2, .page_process_gone = true},
                  A::leave_page},
        JudgeCase{
            "an address that answered with a download",
            {.web_error_status = 6, .runtime_error_page = true, .answered_with_download = true},
            A::error_page_on_click}));

}  // namespace
}  // namespace shell::win32
