// The main window's recovery rule, driven as the engine would drive it: each case is a timeline of
// page loads and engine events, each with the steps the rule must answer at that moment.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/page_recovery.h"
#include "app/popup_recovery.h"
#include "recording_platform.h"
#include "running_program.h"
#include "shell/error.h"
#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {
// A step as a failing case names it: its kind's number and its address.
void PrintTo(const RecoveryStep& step, std::ostream* out) {
  *out << "{kind " << static_cast<int>(step.kind) << ", \"" << step.address << "\"}";
}
}  // namespace kestrova

namespace {

using kestrova::PageRecovery;
using kestrova::RecoveryClock;
using kestrova::RecoveryStep;
using Kind = RecoveryStep::Kind;
using shell::EngineEvent;
using shell::PageLoadEvent;

// The query is part of the address reloaded, as RELOAD_SITE shows.
constexpr const char* SITE = "https://www.kestrovapoker.com/play?utm_source=windows_app";
// On the bare host without www, yet the rule still treats it as a site page: once it finishes
// loading, it is the page reloaded.
constexpr const char* LOBBY = "https://kestrovapoker.com/lobby";
constexpr const char* START = "kestrova://localhost/index.html";
// An address on another host, which the main window's rule never loads again.
constexpr const char* PAYMENT = "https://www.paypal.com/checkoutnow?token=1";

// A page-load report. page_loaded answers it with no steps.
struct Load {
  const char* url;
  PageLoadEvent event;
};

// One moment of a timeline: seconds since the case began, what happened, what the rule answers.
struct Moment {
  // Seconds since the clock's origin. Moments with the same second are still fed in the listed
  // order.
  int second;
  std::variant<Load, EngineEvent> input;
  // Empty means the moment must produce no steps. For a Load moment it must be empty, because
  // loads are answered with none.
  std::vector<RecoveryStep> expected{};
};

struct Timeline {
  const char* name;
  std::vector<Moment> moments;
};

// Reloading carries the full site address, query included.
const RecoveryStep RELOAD_SITE{Kind::load_address, SITE};
const RecoveryStep START_PAGE{Kind::load_start_page};
const RecoveryStep ASK{Kind::show_hang_question};
const RecoveryStep HIDE{Kind::hide_hang_question};
const RecoveryStep END{Kind::end_page_process};
const RecoveryStep RESTART{Kind::restart_engine};

Load finished(const char* url) {
  return {url, PageLoadEvent::finished};
}
Load started(const char* url) {
  return {url, PageLoadEvent::started};
}
Load failed(const char* url) {
  return {url, PageLoadEvent::failed};
}

constexpr EngineEvent GONE = EngineEvent::page_process_gone;
constexpr EngineEvent HUNG = EngineEvent::page_unresponsive;
constexpr EngineEvent ANSWERS = EngineEvent::page_responsive;

class RecoveryTimeline : public testing::TestWithParam<Timeline> {};

TEST_P(RecoveryTimeline, AnswersEachMomentWithItsSteps) {
  // A fresh rule per case, so no deaths, hangs or pages carry over between timelines.
  PageRecovery rule;
  // A default time_point is the clock's epoch. Only the gaps between moments matter to the rule.
  const RecoveryClock::time_point origin{};
  for (const Moment& moment : GetParam().moments) {
    // At second 10 the rule sees epoch + 10 s. Ten seconds of hang reports then reach the question
    // at exactly this point.
    const RecoveryClock::time_point now = origin + std::chrono::seconds(moment.second);
    std::vector<RecoveryStep> steps;
    // Loads only change what the rule knows; engine events are answered with the steps due at that
    // moment's time.
    if (const auto* load = std::get_if<Load>(&moment.input)) {
      // Every address in a timeline must parse. A bad literal stops the case here instead of
      // feeding the rule.
      const auto url = shell::Url::parse(load->url);
      ASSERT_TRUE(url.has_value()) << load->url;
      rule.page_loaded(*url, load->event);
    } else {
      steps = rule.engine_event(std::get<EngineEvent>(moment.input), now);
    }
    // Compared as a sequence, so order counts: HIDE must come before RELOAD_SITE.
    EXPECT_EQ(steps, moment.expected) << "at second " << moment.second;
  }
}

// Deaths at 1, 20 and 40 all fall within a minute of the first, so the third shows the error page
// and one at 41 does nothing. Deaths at 0, 40, 70 and 150 never reach three within a minute. A
// finished load after the error page starts the count again, while finished loads between deaths
// do not. hang_reload is not counted as a death. After engine_gone, a death gives the start page,
// so the site page and the count are forgotten.
const Timeline TIMELINES[] = {
    {"SiteShowingReloadsTheSitePage", {{0, finished(SITE)}, {5, GONE, {RELOAD_SITE}}}},
    {"TheLastSitePageIsTheOneReloaded",
     {{0, finished(SITE)},
      {1, started(LOBBY)},
      {2, finished(LOBBY)},
      {5, GONE, {{Kind::load_address, LOBBY}}}}},
    {"StartPageShowingReloadsTheStartPage", {{0, finished(START)}, {5, GONE, {START_PAGE}}}},
    {"NothingLoadedYetGivesTheStartPage", {{0, GONE, {START_PAGE}}}},
    {"APaymentPageIsNotLoadedAgain",
     {{0, finished(SITE)}, {1, finished(PAYMENT)}, {5, GONE, {START_PAGE}}}},
    {"AnEngineErrorPageIsNoSitePage",
     {{0, finished(SITE)}, {1, failed(LOBBY)}, {5, GONE, {START_PAGE}}}},
    // A site that takes its page process down as it loads: each reload fails with the death,
    // reported before it or after it, and the site page stays the one to load and to offer.
    {"ADeathDuringTheReloadKeepsTheSitePage",
     {{0, finished(SITE)},
      {1, GONE, {RELOAD_SITE}},
      {1, started(SITE)},
      {2, GONE, {RELOAD_SITE}},
      {2, failed(SITE)},
      {2, started(SITE)},
      {3, failed(SITE)},
      {3, GONE, {{Kind::show_error_page, SITE}}}}},
    {"ALoadUnderWayKeepsTheSitePageThatShows",
     {{0, finished(SITE)}, {1, started(LOBBY)}, {2, GONE, {RELOAD_SITE}}}},
    {"ThreeDeathsWithinAMinuteShowTheErrorPageAndNothingMore",
     {{0, finished(SITE)},
      {1, GONE, {RELOAD_SITE}},
      {3, finished(SITE)},
      {20, GONE, {RELOAD_SITE}},
      {22, finished(SITE)},
      {40, GONE, {{Kind::show_error_page, SITE}}},
      {41, GONE}}},
    {"ACrashLoopOnTheStartPageOffersNoAddress",
     {{0, GONE, {START_PAGE}}, {1, GONE, {START_PAGE}}, {2, GONE, {{Kind::show_error_page, ""}}}}},
    {"DeathsFurtherApartThanAMinuteKeepReloading",
     {{0, finished(SITE)},
      {0, GONE, {RELOAD_SITE}},
      {40, GONE, {RELOAD_SITE}},
      {70, GONE, {RELOAD_SITE}},
      {150, GONE, {RELOAD_SITE}}}},
    {"TryAgainStartsOver",
     {{0, finished(SITE)},
      {1, GONE, {RELOAD_SITE}},
      {2, GONE, {RELOAD_SITE}},
      {3, GONE, {{Kind::show_error_page, SITE}}},
      {9, started(SITE)},
      {10, finished(SITE)},
      {11, GONE, {RELOAD_SITE}},
      {12, GONE, {RELOAD_SITE}},
      {13, GONE, {{Kind::show_error_page, SITE}}}}},
    {"TheQuestionComesAfterTenSecondsOfNoAnswerAndOnlyOnce",
     {{0, finished(SITE)},
      {0, HUNG},
      {4, HUNG},
      {9, HUNG},
      {10, HUNG, {ASK}},
      {13, HUNG},
      {14, ANSWERS, {HIDE}},
      {15, ANSWERS}}},
    {"AnAnswerInBetweenStartsTheTenSecondsAgain",
     {{0, HUNG}, {8, ANSWERS}, {9, HUNG}, {18, HUNG}, {19, HUNG, {ASK}}}},
    {"WaitAsksAgainOnlyWhenStillHungLater",
     {{0, finished(SITE)},
      {0, HUNG},
      {10, HUNG, {ASK}},
      {11, EngineEvent::hang_wait},
      {14, HUNG},
      {20, HUNG},
      {21, HUNG, {ASK}}}},
    {"WaitThenAnAnswerForgetsTheWait",
     {{0, HUNG},
      {10, HUNG, {ASK}},
      {11, EngineEvent::hang_wait},
      {12, ANSWERS},
      {30, HUNG},
      {40, HUNG, {ASK}}}},
    {"ReloadEndsTheProcessAndLoadsTheSitePageAgain",
     {{0, finished(SITE)},
      {0, HUNG},
      {10, HUNG, {ASK}},
      {12, EngineEvent::hang_reload, {END, RELOAD_SITE}},
      {13, HUNG}}},
    {"ReloadIsNoDeathOfTheCrashLoop",
     {{0, finished(SITE)},
      {0, HUNG},
      {10, HUNG, {ASK}},
      {11, EngineEvent::hang_reload, {END, RELOAD_SITE}},
      {12, GONE, {RELOAD_SITE}},
      {13, GONE, {RELOAD_SITE}}}},
    {"AnswersToNoQuestionDoNothing",
     {{0, finished(SITE)},
      {1, EngineEvent::hang_reload},
      {2, EngineEvent::hang_wait},
      {3, HUNG},
      {13, HUNG, {ASK}}}},
    {"ThePageDyingWhileAskedTakesTheQuestionAway",
     {{0, finished(SITE)}, {0, HUNG}, {10, HUNG, {ASK}}, {11, GONE, {HIDE, RELOAD_SITE}}}},
    {"ANewEngineStartsAfreshOnTheStartPage",
     {{0, finished(SITE)},
      {1, GONE, {RELOAD_SITE}},
      {2, GONE, {RELOAD_SITE}},
      {3, HUNG},
      {13, HUNG, {ASK}},
      {14, EngineEvent::engine_gone, {HIDE, RESTART}},
      {15, GONE, {START_PAGE}}}},
};

// Each case is named after its timeline, which gtest requires to contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(PageRecovery, RecoveryTimeline, testing::ValuesIn(TIMELINES),
                         [](const testing::TestParamInfo<Timeline>& info) {
                           return std::string(info.param.name);
                         });

// A popup's timeline: each moment is an engine event while the popup shows that address.
struct PopupMoment {
  // The popup rule is told the shown address with each event; it has no page-load reports.
  int second;
  EngineEvent event;
  // The address the popup shows at that moment, and the one an error page or reload uses.
  const char* shown;
  std::vector<RecoveryStep> expected{};
};

struct PopupTimeline {
  const char* name;
  std::vector<PopupMoment> moments;
};

class PopupRecoveryTimeline : public testing::TestWithParam<PopupTimeline> {};

TEST_P(PopupRecoveryTimeline, AnswersEachMomentWithItsSteps) {
  // One popup rule per case, with its own hang timing.
  kestrova::PopupRecovery rule;
  const RecoveryClock::time_point origin{};
  for (const PopupMoment& moment : GetParam().moments) {
    // The steps are compared in order, and an empty expected list means nothing may happen.
    EXPECT_EQ(
        rule.engine_event(moment.event, moment.shown, origin + std::chrono::seconds(moment.second)),
        moment.expected)
        << "at second " << moment.second;
  }
}

// The error page names the shown address, query included.
const RecoveryStep PAYMENT_ERROR_PAGE{Kind::show_error_page, PAYMENT};

// Unlike the main window's rule, there is no crash count: every death shows the error page. The
// question still comes after ten seconds of hang reports. A second hang_reload or engine_gone
// finds no question open, so nothing happens.
const PopupTimeline POPUP_TIMELINES[] = {
    // Never loaded again by itself, however often it dies: each death shows the error page.
    {"EveryDeathShowsTheErrorPageForTheAddress",
     {{0, GONE, PAYMENT, {PAYMENT_ERROR_PAGE}},
      {1, GONE, PAYMENT, {PAYMENT_ERROR_PAGE}},
      {2, GONE, PAYMENT, {PAYMENT_ERROR_PAGE}},
      {300, GONE, LOBBY, {{Kind::show_error_page, LOBBY}}}}},
    {"TheQuestionComesAfterTenSecondsAndGoesWhenItAnswers",
     {{0, HUNG, PAYMENT},
      {9, HUNG, PAYMENT},
      {10, HUNG, PAYMENT, {ASK}},
      {12, HUNG, PAYMENT},
      {13, ANSWERS, PAYMENT, {HIDE}},
      {14, ANSWERS, PAYMENT}}},
    {"WaitAsksAgainOnlyWhenStillHungLater",
     {{0, HUNG, PAYMENT},
      {10, HUNG, PAYMENT, {ASK}},
      {11, EngineEvent::hang_wait, PAYMENT},
      {20, HUNG, PAYMENT},
      {21, HUNG, PAYMENT, {ASK}}}},
    // Reload is the player's own answer: the page shown is loaded again, in a new process.
    {"ReloadEndsTheProcessAndLoadsTheShownPage",
     {{0, HUNG, PAYMENT},
      {10, HUNG, PAYMENT, {ASK}},
      {11, EngineEvent::hang_reload, PAYMENT, {END, {Kind::load_address, PAYMENT}}},
      {12, EngineEvent::hang_reload, PAYMENT}}},
    {"AnswersToNoQuestionDoNothing",
     {{0, EngineEvent::hang_reload, PAYMENT}, {1, EngineEvent::hang_wait, PAYMENT}}},
    {"DyingWhileAskedTakesTheQuestionAway",
     {{0, HUNG, PAYMENT},
      {10, HUNG, PAYMENT, {ASK}},
      {11, GONE, PAYMENT, {HIDE, PAYMENT_ERROR_PAGE}},
      {12, EngineEvent::hang_reload, PAYMENT}}},
    // The popup goes with its engine: nothing to restart or load there.
    {"TheEngineGoingRestartsNothing",
     {{0, HUNG, PAYMENT},
      {10, HUNG, PAYMENT, {ASK}},
      {11, EngineEvent::engine_gone, PAYMENT, {HIDE}},
      {12, EngineEvent::engine_gone, PAYMENT}}},
};

// As for the main window, the timeline name becomes the test name.
INSTANTIATE_TEST_SUITE_P(PopupRecovery, PopupRecoveryTimeline, testing::ValuesIn(POPUP_TIMELINES),
                         [](const testing::TestParamInfo<PopupTimeline>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// ---- the rule in the running program, on the recording backend ----

namespace kestrova {
namespace {

using recording::SITE_PAGE_URL;
using recording::START_PAGE_URL;

// The link sent while the page process is gone.
constexpr std::string_view LINK = "vod.iruvozirarovo.zazuv://auth-callback?code=outage";

// Each name includes its address, for example "load_url " followed by the site address, so both
// step and target are compared.
std::vector<std::string> ops(const recording::RunningProgram& program) {
  std::vector<std::string> names;
  for (const recording::WindowOp& op : program.recorder->window_ops()) names.push_back(op.op);
  return names;
}

// While the page process is gone, the engine either refuses the address (the backend knows) or
// takes the guarded script and reports that it did not run.
enum class Outage { address_fails, script_does_not_run };

// Run once for each way the outage can show itself.
class LinkDuringOutage : public testing::TestWithParam<Outage> {};

TEST_P(LinkDuringOutage, ArrivesOnceAfterTheSitePageLoadedAgain) {
  recording::RunningProgram program;
  program.start();
  program.recorder->finish_load(SITE_PAGE_URL);
  // Records are cleared after the site page loads, so only the steps of the outage are compared.
  program.recorder->clear_records();

  // With the site page showing, the death answers with exactly one reload of its address.
  program.recorder->raise_engine_event(shell::EngineEvent::page_process_gone);
  EXPECT_EQ(ops(program), std::vector<std::string>{"load_url " + std::string(SITE_PAGE_URL)});
  if (GetParam() == Outage::address_fails) {
    // Asking for the current address now fails, so the program learns there is no page to deliver
    // to.
    program.recorder->set_current_url(shell::fail("the page process is gone"));
  } else {
    // The delivery script is taken, but its result is a failure.
    program.recorder->on_script_result(
        [](const std::string&) -> shell::Result<std::string> { return shell::fail("gone"); });
  }
  program.recorder->raise_open_urls({std::string(LINK)});
  // Either way, the link must wait in the queue instead of being lost.
  program.recorder->pump();
  EXPECT_EQ(program.queued(), std::vector<std::string>{std::string(LINK)});

  // Removes the failing answer, so the next delivery counts as run.
  program.recorder->on_script_result(nullptr);
  program.recorder->clear_records();
  // Two finished loads are pumped in turn. The link is delivered on the first, and the queue is
  // empty for the second, so only one script is accepted.
  program.recorder->finish_load(SITE_PAGE_URL);
  program.recorder->pump();
  program.recorder->finish_load(SITE_PAGE_URL);
  program.recorder->pump();
  EXPECT_EQ(program.recorder->accepted_scripts(),
            std::vector<std::string>{recording::expected_delivery(LINK)});
  EXPECT_TRUE(program.queued().empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, LinkDuringOutage,
                         testing::Values(Outage::address_fails, Outage::script_does_not_run));

TEST(MainWindowRecovery, ACrashLoopShowsTheErrorPageForTheSitePage) {
  recording::RunningProgram program;
  program.start();
  // Starting on the start page makes the first death reload it, not the site.
  program.recorder->finish_load(START_PAGE_URL);
  program.recorder->clear_records();
  program.recorder->raise_engine_event(shell::EngineEvent::page_process_gone);
  // The site page loads between deaths, but the count of deaths goes on. The third death shows the
  // error page for the site address, the last site page shown.
  program.recorder->finish_load(SITE_PAGE_URL);
  program.recorder->raise_engine_event(shell::EngineEvent::page_process_gone);
  program.recorder->raise_engine_event(shell::EngineEvent::page_process_gone);
  EXPECT_EQ(ops(program), (std::vector<std::string>{
                              "load_url " + std::string(START_PAGE_URL),
                              "load_url " + std::string(SITE_PAGE_URL),
                              "show_error_page " + std::string(SITE_PAGE_URL),
                          }));
}

// Each popup reports under an id of its own and has a rule of its own; the main window's is not
// touched by it.
TEST(PopupRecovery, EachPopupActsOnItselfOnlyAndNeverLoadsByItself) {
  recording::RunningProgram program;
  program.start();
  program.recorder->finish_load(SITE_PAGE_URL);
  // Two popups are opened over the site page. Each must come with a callback for engine events,
  // which the test calls directly.
  const shell::PlatformPopup first = program.recorder->open_popup();
  const shell::PlatformPopup second = program.recorder->open_popup();
  ASSERT_TRUE(first.on_engine_event && second.on_engine_event);
  const shell::WindowId main_window = program.recorder->windows().front().id;
  // Each popup reports under an id apart from the main window's and from the other popup's.
  EXPECT_NE(first.id, main_window);
  EXPECT_NE(first.id, second.id);
  program.recorder->clear_records();

  // The popups' error pages take their address from the current address reported here.
  program.recorder->set_current_url(std::string("https://www.paypal.com/checkoutnow?token=1"));
  // Each death shows the error page; nothing is loaded again.
  first.on_engine_event(shell::EngineEvent::page_process_gone);
  first.on_engine_event(shell::EngineEvent::page_process_gone);
  // A single hang report asks nothing, because the question needs ten seconds of them.
  second.on_engine_event(shell::EngineEvent::page_unresponsive);
  EXPECT_EQ(program.recorder->window_ops(),
            (std::vector<recording::WindowOp>{
                {first.id, "show_error_page https://www.paypal.com/checkoutnow?token=1"},
                {first.id, "show_error_page https://www.paypal.com/checkoutnow?token=1"},
            }));

  // The main window's rule has seen none of it: its first death still only reloads.
  program.recorder->clear_records();
  // Had the main rule counted the popup deaths, this would be its third and would show the error
  // page.
  program.recorder->raise_engine_event(shell::EngineEvent::page_process_gone);
  EXPECT_EQ(
      program.recorder->window_ops(),
      (std::vector<recording::WindowOp>{{main_window, "load_url " + std::string(SITE_PAGE_URL)}}));
}

}  // namespace
}  // namespace kestrova
