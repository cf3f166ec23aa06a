// The main window's main-frame loads: sequences of the engine's signals, as WebKitGTK sends them
// for one kind of load after another, and what they leave: the page loads reported to the front,
// whether the view's address is a document's, what a reload tries and the count of failed tries.
#include "shell/gtk/window/main_frame_loads.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace shell::gtk {
namespace {

// One step per signal, separated by ';':
//   start | commit URI | finish             load-changed
//   decide                                  the navigation rule ran (redirect, response, failure)
//   respond URI | respond-http-error URI    the main frame's response went ahead
//   fail | stays | error-page URI           load-failed, then how it ends
//   asked URI                               the recovery rule's error page
//   error-loading                           our error page begins to load
//   gone | ended                            the page's process ended on its own / by us
// Returns the page loads reported, space-separated.
std::string play(MainFrameLoads& loads, const std::string& steps) {
  std::string reported;
  const auto report = [&](PageLoadEvent event) {
    if (!reported.empty()) reported += ' ';
    reported += event == PageLoadEvent::started    ? "started"
                : event == PageLoadEvent::finished ? "finished"
                                                   : "failed";
  };
  std::istringstream script(steps);
  std::string step;
  while (std::getline(script, step, ';')) {
    std::istringstream words(step);
    std::string op;
    std::string uri;
    words >> op >> uri;
    if (op == "start") {
      if (loads.started()) report(PageLoadEvent::started);
    } else if (op == "commit") {
      loads.committed(uri);
    } else if (op == "finish") {
      if (const auto event = loads.finished()) report(*event);
    } else if (op == "decide") {
      loads.rule_decided();
    } else if (op == "respond" || op == "respond-http-error") {
      loads.responded(uri, op == "respond-http-error");
    } else if (op == "fail") {
      loads.failed();
    } else if (op == "stays") {
      loads.page_stays();
    } else if (op == "error-page") {
      loads.error_page_for(uri);
    } else if (op == "asked") {
      loads.error_page_asked(uri);
    } else if (op == "error-loading") {
      loads.error_page_loading();
    } else if (op == "gone") {
      loads.process_gone();
    } else if (op == "ended") {
      loads.process_ended();
    } else if (!op.empty()) {
      ADD_FAILURE() << "unknown step '" << op << "'";
    }
  }
  return reported;
}

// A load of `uri` that fails and gets our error page, as the window runs it: the failed load's
// FINISHED, then the error page's own load.
std::string failed_to_error_page(const std::string& uri) {
  return "start; decide; fail; error-page " + uri + "; error-loading; finish; start; commit " +
         uri + "; finish;";
}

// A load of `uri` that shows its document.
std::string loaded(const std::string& uri) {
  return "start; decide; respond " + uri + "; commit " + uri + "; finish;";
}

struct LoadCase {
  const char* name;
  std::string steps;
  const char* reported;
  const char* address_unusable;  // document_address_usable's message, or "" when usable
  const char* retry;             // address_to_retry, or "" for none
  unsigned failed_tries;
};

class MainFrameLoadsTest : public testing::TestWithParam<LoadCase> {};

TEST_P(MainFrameLoadsTest, ReportsAndLeavesTheWindowAsTheEngineSaid) {
  const LoadCase& c = GetParam();
  MainFrameLoads loads;
  EXPECT_EQ(play(loads, c.steps), c.reported) << c.steps;
  const Status usable = loads.document_address_usable();
  EXPECT_EQ(usable ? std::string() : usable.error().message, c.address_unusable) << c.steps;
  // Page calls and permission requests go by the document's address even after its process went.
  const std::string unusable = c.address_unusable;
  EXPECT_EQ(loads.shows_document(), unusable.empty() || unusable == "the page's process is gone")
      << c.steps;
  EXPECT_EQ(loads.address_to_retry().value_or(""), c.retry) << c.steps;
  EXPECT_EQ(loads.failed_tries(), c.failed_tries) << c.steps;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MainFrameLoadsTest,
    testing::Values(
        LoadCase{"DocumentLoads", loaded("https://a/"), "started finished", "", "", 0},
        LoadCase{"OnItsWay", loaded("https://a/") + "start;", "started finished started",
                 "the main frame is loading another page", "", 0},
        LoadCase{"CommittedButNotFinished", "start; decide; respond https://a/; commit https://a/;",
                 "started", "", "", 0},
        // A refusal at the response, a hand-out, a download: the page before it stays loaded.
        LoadCase{"RefusedPageStays", loaded("https://a/") + "start; decide; fail; stays; finish;",
                 "started finished started finished", "", "", 0},
        // Stopped or replaced by a newer load: it reports its failure, and nothing else changes.
        LoadCase{"Cancelled", loaded("https://a/") + "start; fail; finish;",
                 "started finished started failed", "", "", 0},
        LoadCase{"FailedToErrorPage", failed_to_error_page("https://a/"), "started failed",
                 "an error page is shown", "https://a/", 0},
        // The error page's own load reports nothing, and a failed try of its address counts.
        LoadCase{"TriesCount",
                 failed_to_error_page("https://a/") + failed_to_error_page("https://a/") +
                     failed_to_error_page("https://a/"),
                 "started failed started failed started failed", "an error page is shown",
                 "https://a/", 2},
        LoadCase{"AnotherAddressCountsAfresh",
                 failed_to_error_page("https://a/") + failed_to_error_page("https://a/") +
                     failed_to_error_page("https://b/"),
                 "started failed started failed started failed", "an error page is shown",
                 "https://b/", 0},
        LoadCase{"TryAfterADocumentCountsAfresh",
                 failed_to_error_page("https://a/") + loaded("https://a/") +
                     failed_to_error_page("https://a/"),
                 "started failed started finished started failed", "an error page is shown",
                 "https://a/", 0},
        // A refused navigation away from an error page leaves the error page: still a failure.
        LoadCase{"RefusedOnAnErrorPage",
                 failed_to_error_page("https://a/") + "start; decide; fail; stays; finish;",
                 "started failed started failed", "an error page is shown", "https://a/", 0},
        LoadCase{"ErrorPageGivesWayToADocument",
                 failed_to_error_page("https://a/") + "start; decide; respond https://a/;"
                                                      "commit https://a/; finish;",
                 "started failed started finished", "", "", 0},
        // A document without a response of its own (about:blank) replaces the error page too.
        LoadCase{"ErrorPageGivesWayToAnotherAddress",
                 failed_to_error_page("https://a/") + "start; commit about:blank; finish;",
                 "started failed started finished", "", "", 0},
        LoadCase{"HttpErrorStatus",
                 "start; decide; respond-http-error https://a/; commit https://a/; finish;",
                 "started failed", "an error page is shown", "https://a/", 0},
        LoadCase{"HttpErrorThenItsAddressFailsToLoad",
                 "start; decide; respond-http-error https://a/; commit https://a/; finish;" +
                     failed_to_error_page("https://a/"),
                 "started failed started failed", "an error page is shown", "https://a/", 1},
        // Without an error page of the window's the engine shows its own; the address is no
        // document's all the same.
        LoadCase{"EnginesOwnErrorPage", "start; decide; fail; error-page https://a/; finish;",
                 "started failed", "an error page is shown", "https://a/", 0},
        LoadCase{"ProcessGone", loaded("https://a/") + "gone;", "started finished",
                 "the page's process is gone", "", 0},
        LoadCase{"ProcessGoneEndsTheLoadUnderWay", loaded("https://a/") + "start; gone;",
                 "started finished started", "the page's process is gone", "", 0},
        LoadCase{"ProcessEndedByUs", loaded("https://a/") + "ended;", "started finished",
                 "the page's process is gone", "", 0},
        LoadCase{"NextDocumentAfterTheProcess",
                 loaded("https://a/") + "gone;" + loaded("https://a/"),
                 "started finished started finished", "", "", 0},
        // The recovery rule's error page: its own load reports nothing, the tries count afresh.
        LoadCase{"RecoveryErrorPage",
                 failed_to_error_page("https://a/") + failed_to_error_page("https://a/") +
                     "gone; asked https://a/; error-loading; start; commit https://a/; finish;",
                 "started failed started failed", "an error page is shown", "https://a/", 0},
        LoadCase{"RecoveryErrorPageWithoutAddress",
                 loaded("https://a/") + "gone; asked ; error-loading; start; commit x; finish;",
                 "started finished", "an error page is shown", "", 0}),
    [](const testing::TestParamInfo<LoadCase>& param_info) { return param_info.param.name; });

// The rule runs once per load, at the first moment the engine names the main frame.
TEST(MainFrameLoadsRule, IsPendingFromEachStartUntilDecided) {
  MainFrameLoads loads;
  EXPECT_TRUE(loads.rule_pending());
  ASSERT_TRUE(loads.started());
  EXPECT_TRUE(loads.rule_pending());
  loads.rule_decided();
  EXPECT_FALSE(loads.rule_pending());
  loads.failed();
  EXPECT_FALSE(loads.rule_pending()) << "a failure after the response does not ask again";
  ASSERT_TRUE(loads.started());
  EXPECT_TRUE(loads.rule_pending());
}

}  // namespace
}  // namespace shell::gtk
