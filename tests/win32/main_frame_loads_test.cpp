// The main frame's load book: what a completion means for the window (by what the runtime showed
// for it), which address a failed load stands for, and the try counter. Which failed loads get
// the program's own error page is failed_load.h's table (tests/unit).
#include "shell/win32/window/main_frame_loads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell::win32 {
namespace {

// COREWEBVIEW2_WEB_ERROR_STATUS, as the runtime reports it.
enum Status : std::int32_t {
  UNKNOWN = 0,
  CERTIFICATE_IS_INVALID = 5,
  TIMEOUT = 7,
  CONNECTION_ABORTED = 9,
  DISCONNECTED = 11,
  OPERATION_CANCELED = 14,
};

const std::string SITE = "https://play.example/lobby";
const std::string TABLE = "https://play.example/table/7";

// One step of a main-frame navigation as the window reports it to the book.
struct Step {
  enum Kind { ask, go_ahead, go_to_own_error_page, complete } kind;
  std::optional<std::uint64_t> id;
  bool success = false;
  std::string shown{};  // what get_Source says at the completion
  // What the runtime showed before the completion (a failure's defaults: its error page).
  std::optional<bool> content_error_page{};  // ContentLoading's IsErrorPage, if it came
  std::int32_t status = 0;
  int http_status = 0;
  // Expected at a completion:
  LoadEnd end = LoadEnd::unchanged;
  std::string failed_address{};  // checked when the end is `failed`
  bool engine_error_page = false;
};

struct Story {
  const char* name;
  std::vector<Step> steps;
};

Step ask(std::optional<std::uint64_t> id) {
  return {.kind = Step::ask, .id = id};
}
Step go_ahead(std::uint64_t id) {
  return {.kind = Step::go_ahead, .id = id};
}
Step go_to_own_error_page(std::uint64_t id) {
  return {.kind = Step::go_to_own_error_page, .id = id};
}
// A completion: what it reports, and what the book must make of it.
// A success commits its document; a failure here is the network's, with the runtime's error page.
Step complete(std::optional<std::uint64_t> id, bool success, std::string shown, LoadEnd end,
              std::string failed_address = {}, bool engine_error_page = false) {
  return {.kind = Step::complete,
          .id = id,
          .success = success,
          .shown = std::move(shown),
          .content_error_page = !success,
          .status = success ? UNKNOWN : DISCONNECTED,
          .http_status = success ? 200 : 0,
          .end = end,
          .failed_address = std::move(failed_address),
          .engine_error_page = engine_error_page};
}
// A failure as the runtime reports it: whether ContentLoading came (and said error page), the
// status and the HTTP status.
Step fail(std::uint64_t id, std::optional<bool> content_error_page, std::int32_t status,
          int http_status, LoadEnd end, bool engine_error_page) {
  Step step = complete(id, false, SITE, end, TABLE, engine_error_page);
  step.content_error_page = content_error_page;
  step.status = status;
  step.http_status = http_status;
  return step;
}

std::vector<Story> stories() {
  return {
      {"a refused navigation leaves the page as it was",
       {ask(1), complete(1, false, SITE, LoadEnd::unchanged)}},
      {"a refused navigation is refused once only: the id's next completion counts",
       {ask(1), complete(1, false, SITE, LoadEnd::unchanged),
        complete(1, false, SITE, LoadEnd::failed, SITE, true)}},
      {"the own error page's load is no page of an address, and no engine error page",
       {ask(1), go_ahead(1), complete(1, false, SITE, LoadEnd::failed, TABLE, true), ask(2),
        go_to_own_error_page(2),
        complete(2, true, "https://app.local/error.html", LoadEnd::own_error_page)}},
      {"a failed load stands for the address it started with, not the page still shown",
       {ask(1), go_ahead(1), complete(1, false, SITE, LoadEnd::failed, TABLE, true)}},
      {"a completion the runtime gave no id stands for the address shown",
       {ask(1), go_ahead(1), complete(std::nullopt, false, SITE, LoadEnd::failed, SITE, true)}},
      {"an older navigation's failure stands for the address shown, not the newer one's",
       {ask(1), go_ahead(1), ask(2), go_ahead(2),
        complete(1, false, SITE, LoadEnd::failed, SITE, true)}},
      {"a navigation whose id the runtime would not give is never held as refused",
       {ask(std::nullopt), complete(std::nullopt, true, SITE, LoadEnd::finished)}},
      {"a navigation that became a download leaves the page shown, error page or not",
       {ask(1), go_ahead(1),
        fail(1, std::nullopt, CONNECTION_ABORTED, 200, LoadEnd::page_stays, false), ask(2),
        go_ahead(2), complete(2, false, SITE, LoadEnd::failed, TABLE, true), ask(3), go_ahead(3),
        fail(3, std::nullopt, CONNECTION_ABORTED, 0, LoadEnd::page_stays, true)}},
      {"a page's window.stop() keeps its document, which is no error page",
       {ask(1), go_ahead(1), fail(1, false, CONNECTION_ABORTED, 200, LoadEnd::finished, false)}},
      {"the server's error document is an error page, though the runtime showed none",
       {ask(1), go_ahead(1), fail(1, false, UNKNOWN, 503, LoadEnd::failed, true)}},
      {"a bad certificate is an error page before the runtime shows one",
       {ask(1), go_ahead(1),
        fail(1, std::nullopt, CERTIFICATE_IS_INVALID, 0, LoadEnd::failed, true)}},
      {"a navigation replaced by a newer one reports nothing itself",
       {ask(1), go_ahead(1),
        fail(1, std::nullopt, OPERATION_CANCELED, 0, LoadEnd::superseded, false)}},
      {"a page that loads after a failure is no engine error page",
       {ask(1), go_ahead(1), complete(1, false, SITE, LoadEnd::failed, TABLE, true), ask(2),
        go_ahead(2), complete(2, true, TABLE, LoadEnd::finished, "")}},
  };
}

TEST(MainFrameLoads, EachCompletionMeansWhatItsNavigationWas) {
  for (const Story& story : stories()) {
    SCOPED_TRACE(story.name);
    MainFrameLoads loads;
    for (std::size_t i = 0; i < story.steps.size(); ++i) {
      const Step& step = story.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (step.kind) {
        case Step::ask:
          loads.asked(step.id);
          break;
        case Step::go_ahead:
          loads.went_ahead(step.id, TABLE, false);
          break;
        case Step::go_to_own_error_page:
          loads.went_ahead(step.id, "https://app.local/error.html", true);
          break;
        case Step::complete: {
          if (step.content_error_page) loads.content_loading(step.id, *step.content_error_page);
          const CompletedLoad load{.navigation_id = step.id,
                                   .success = step.success,
                                   .web_error_status = step.status,
                                   .http_status = step.http_status};
          EXPECT_EQ(loads.completed(load), step.end);
          if (step.end == LoadEnd::failed) {
            EXPECT_EQ(loads.failed_address(load, step.shown), step.failed_address);
          }
          EXPECT_EQ(loads.shows_engine_error_page(), step.engine_error_page);
          break;
        }
      }
    }
  }
}

TEST(MainFrameLoads, TheWebViewMadeAgainForgetsTheOldOnesNavigations) {
  MainFrameLoads loads;
  loads.asked(1);
  loads.went_ahead(1, TABLE, false);
  loads.content_loading(1, true);
  EXPECT_EQ(loads.completed({.navigation_id = 1, .success = false, .web_error_status = TIMEOUT}),
            LoadEnd::failed);
  loads.asked(2);  // refused by the old web view, whose completion never comes
  loads.forget_navigations();
  EXPECT_FALSE(loads.shows_engine_error_page());
  // The new web view counts its ids from the start again: its id 2 is a navigation of its own.
  EXPECT_EQ(loads.completed({.navigation_id = 2, .success = true}), LoadEnd::finished);
}

// What happens to the try counter between two error pages that retry by themselves.
enum class Between { nothing, page_loaded, recovery_error_page };

struct TryRow {
  const char* name;
  std::vector<std::pair<std::string, Between>> tries;  // address, then what happened after it
  std::vector<unsigned> failed_tries;                  // the count each error page is shown with
};

TEST(MainFrameLoads, TheTryCounterCountsFailuresOfOneAddressInARow) {
  const std::vector<TryRow> rows = {
      {"one address failing again and again waits longer each time",
       {{SITE, Between::nothing}, {SITE, Between::nothing}, {SITE, Between::nothing}},
       {0, 1, 2}},
      {"another address starts over",
       {{SITE, Between::nothing}, {TABLE, Between::nothing}, {SITE, Between::nothing}},
       {0, 0, 0}},
      {"a page that loaded starts over",
       {{SITE, Between::nothing}, {SITE, Between::page_loaded}, {SITE, Between::nothing}},
       {0, 1, 0}},
      {"the recovery rule's own error page starts over",
       {{SITE, Between::recovery_error_page}, {SITE, Between::nothing}},
       {0, 0}},
  };
  for (const TryRow& row : rows) {
    SCOPED_TRACE(row.name);
    MainFrameLoads loads;
    std::vector<unsigned> counted;
    for (const auto& [address, then] : row.tries) {
      counted.push_back(loads.count_failed_try(address));
      if (then == Between::page_loaded) (void)loads.completed({.success = true});
      if (then == Between::recovery_error_page) loads.forget_failed_tries();
    }
    EXPECT_EQ(counted, row.failed_tries);
  }
}

}  // namespace
}  // namespace shell::win32
