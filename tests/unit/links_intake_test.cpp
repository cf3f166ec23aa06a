// Link intake: which links are accepted, when they are delivered at once and when queued, and
// how notifications bring the window forward.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "links/intake.h"
#include "recording_platform.h"
#include "running_program.h"
#include "shell/error.h"

namespace kestrova {
namespace {

using recording::SITE_PAGE_URL;
using recording::START_PAGE_URL;

// Every link these tests mean to accept starts with this text.
constexpr std::string_view PREFIX = "vod.iruvozirarovo.zazuv://auth-callback";

// The exact script the recorder expects for a delivered link, so tests compare whole scripts.
std::string delivery(std::string_view link) {
  return recording::expected_delivery(link);
}

// resize pads the prefix and "?code=" with 'a' up to exactly `length` bytes. For example, 4096
// gives a link of 4096 bytes. A length shorter than the prefix would cut into it.
std::string link_of_length(std::size_t length) {
  std::string link = std::string(PREFIX) + "?code=";
  link.resize(length, 'a');
  return link;
}

// Counts the recorded window operations with the given name, ignoring their order.
long count_op(const std::vector<recording::WindowOp>& ops, std::string_view op) {
  return std::ranges::count_if(ops, [&](const recording::WindowOp& o) { return o.op == op; });
}

class LinkIntake : public testing::Test {
 protected:
  // Start-up records are cleared, so each test sees only what its own steps caused.
  void SetUp() override {
    program.start();
    program.recorder->clear_records();
  }
  // Makes the recorder report a finished main-frame load of `url`, which decides whether a link is
  // delivered or queued.
  void show(std::string_view url) { program.recorder->finish_load(url); }
  std::vector<std::string> accepted() const { return program.recorder->accepted_scripts(); }

  recording::RunningProgram program;
};

// ---- the filter: with a site page showing, an accepted link is delivered at once ----

struct FilterCase {
  std::string name;
  std::string link;
  bool accepted;
};

void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << c.name;
}

class LinkFilter : public LinkIntake, public testing::WithParamInterface<FilterCase> {};

// The site page is shown and then the records are cleared, so the load itself leaves no trace. A
// refused link must cause no evaluation and no current-URL query, and in no case is anything
// queued.
TEST_P(LinkFilter, AcceptsOnlyCallbacksUpTo4096Bytes) {
  show(SITE_PAGE_URL);
  program.recorder->clear_records();
  handle_link(program.main_window(), GetParam().link);
  if (GetParam().accepted) {
    EXPECT_EQ(accepted(), std::vector<std::string>{delivery(GetParam().link)});
  } else {
    EXPECT_TRUE(program.recorder->evaluations().empty());
    // Discarded before the shell is asked anything.
    EXPECT_EQ(program.recorder->current_url_queries(), 0);
  }
  EXPECT_TRUE(program.queued().empty());
}

// These cases show a prefix check with the host compared without case. "auth-callbacks" and a port
// still match, but a missing "//" or one letter short does not. 4096 bytes passes and 4097 fails.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkFilter,
    testing::Values(
        FilterCase{"exactly_4096", link_of_length(4096), true},
        FilterCase{"length_4097", link_of_length(4097), false},
        FilterCase{"bare_prefix", std::string(PREFIX), true},
        FilterCase{"upper_host", "vod.iruvozirarovo.zazuv://AUTH-CALLBACK?code=1", true},
        FilterCase{"mixed_host", "vod.iruvozirarovo.zazuv://Auth-Callback?code=1", true},
        FilterCase{"host_continues", "vod.iruvozirarovo.zazuv://auth-callbacks", true},
        FilterCase{"with_port", "vod.iruvozirarovo.zazuv://auth-callback:8080/x", true},
        FilterCase{"other_host", "vod.iruvozirarovo.zazuv://login?code=1", false},
        FilterCase{"no_slashes", "vod.iruvozirarovo.zazuv:auth-callback?code=1", false},
        FilterCase{"one_short", "vod.iruvozirarovo.zazuv://auth-callbac", false},
        FilterCase{"empty", "", false},
        FilterCase{"site_address", "https://www.kestrovapoker.com/auth-callback", false}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// ---- delivery at once or queue ----

TEST_F(LinkIntake, DeliveredAtOnceOnASitePage) {
  // A different page of the site, not only SITE_PAGE_URL, counts as a site page and gets the link
  // at once.
  show("https://kestrovapoker.com/lobby");
  program.recorder->clear_records();
  handle_link(program.main_window(), std::string(PREFIX) + "?code=1");
  EXPECT_EQ(accepted(), std::vector<std::string>{delivery(std::string(PREFIX) + "?code=1")});
  EXPECT_TRUE(program.queued().empty());
}

struct QueueCase {
  std::string name;
  shell::Result<std::string> current_url;
  bool refuse_evaluation;
};

void PrintTo(const QueueCase& c, std::ostream* out) {
  *out << c.name;
}

class QueuedInstead : public LinkIntake, public testing::WithParamInterface<QueueCase> {};

TEST_P(QueuedInstead, WhenNoSitePageTakesIt) {
  // The recorder answers the current-URL query with this Result, either a URL or a failure.
  program.recorder->set_current_url(GetParam().current_url);
  if (GetParam().refuse_evaluation) {
    // Evaluation fails, so even a site page cannot take the link and it must be queued.
    program.recorder->on_evaluate([](const std::string&) { return shell::fail("refused"); });
  }
  const std::string link = std::string(PREFIX) + "?code=Q";
  handle_link(program.main_window(), link);
  EXPECT_TRUE(accepted().empty());
  EXPECT_EQ(program.queued(), std::vector<std::string>{link});
}

// The local start page, under either scheme, a site page over plain http, another site, a failed
// or unparsable URL, and a refused evaluation each end in the queue.
INSTANTIATE_TEST_SUITE_P(
    Pages, QueuedInstead,
    testing::Values(QueueCase{"start_page", std::string(START_PAGE_URL), false},
                    QueueCase{"start_page_over_https", "https://kestrova.localhost/index.html",
                              false},
                    QueueCase{"site_over_http", "http://www.kestrovapoker.com/", false},
                    QueueCase{"payment_page", "https://www.paypal.com/checkoutnow", false},
                    QueueCase{"unobtainable", shell::fail("web view gone"), false},
                    QueueCase{"unparsable", "not a url", false},
                    QueueCase{"refused_evaluation", std::string(SITE_PAGE_URL), true}),
    [](const testing::TestParamInfo<QueueCase>& info) { return info.param.name; });

// A link sent to a site page whose main frame has moved on by the time the engine runs the script
// (to a payment page, to an error page, or the script could not run): the guard answers "false" or
// the engine reports an error, so the link is queued again and reaches the next site page, once.
class GuardRefuses : public LinkIntake,
                     public testing::WithParamInterface<shell::Result<std::string>> {};

TEST_P(GuardRefuses, QueuesTheLinkAgainForTheNextSitePage) {
  show(SITE_PAGE_URL);
  // The engine answers the delivery script with the case's value, either "false" or a failure.
  program.recorder->on_script_result([](const std::string&) { return GetParam(); });
  const std::string link = std::string(PREFIX) + "?code=G";
  handle_link(program.main_window(), link);
  EXPECT_TRUE(program.queued().empty());  // sent; the answer comes through the loop
  // Only after the loop runs does the refusal arrive and the link go back into the queue.
  program.recorder->pump();
  EXPECT_EQ(program.queued(), std::vector<std::string>{link});

  // nullptr restores the recorder's default answer, so the next delivery succeeds.
  program.recorder->on_script_result(nullptr);
  program.recorder->clear_records();
  // Loading the next site page drains the queue on the loop. The link arrives exactly once and the
  // queue ends empty.
  show(SITE_PAGE_URL);
  program.recorder->pump();
  EXPECT_EQ(accepted(), std::vector<std::string>{delivery(link)});
  EXPECT_TRUE(program.queued().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, GuardRefuses,
                         testing::Values(shell::Result<std::string>("false"),
                                         shell::Result<std::string>(shell::fail("page gone"))));

// An engine that ran the script without a value to report ("null") counts as delivered.
TEST_F(LinkIntake, ScriptThatRanWithoutAValueIsDelivered) {
  show(SITE_PAGE_URL);
  // "null" is not the refusing "false", so the link counts as delivered and nothing is queued.
  program.recorder->on_script_result([](const std::string&) { return std::string("null"); });
  handle_link(program.main_window(), std::string(PREFIX) + "?code=N");
  program.recorder->pump();
  EXPECT_TRUE(program.queued().empty());
}

// Off the loop thread the current-URL question may never be answered.
class UnansweredQuestion : public LinkIntake,
                           public testing::WithParamInterface<recording::Recorder::Posting> {};

TEST_P(UnansweredQuestion, QueuesTheLink) {
  show(SITE_PAGE_URL);
  program.recorder->clear_records();
  // The recorder either refuses to post the question to the loop or drops it unrun, so the
  // question is never answered.
  program.recorder->set_posting(GetParam());
  const std::string link = std::string(PREFIX) + "?code=U";
  // handle_link runs on another thread. Without an answer it sends no script and queues the link.
  program.recorder->run_off_loop([&] { handle_link(program.main_window(), link); });
  EXPECT_TRUE(program.recorder->evaluations().empty());
  EXPECT_EQ(program.queued(), std::vector<std::string>{link});
}

INSTANTIATE_TEST_SUITE_P(Loop, UnansweredQuestion,
                         testing::Values(recording::Recorder::Posting::refuse,
                                         recording::Recorder::Posting::drop_unrun));

// ---- notifications ----

TEST_F(LinkIntake, NotificationFocusesOnceAndKeepsListOrder) {
  const std::string a = std::string(PREFIX) + "?n=1";
  const std::string b = std::string(PREFIX) + "?n=2";
  const std::string c = std::string(PREFIX) + "?n=3";
  show(SITE_PAGE_URL);
  program.recorder->clear_records();
  // The login link in the middle is dropped, and the three accepted links are delivered in list
  // order. The window is brought forward once per notification, not once per link: unminimize,
  // show, then set_focus, three operations in all.
  program.recorder->raise_open_urls({a, "vod.iruvozirarovo.zazuv://login", b, c});

  EXPECT_EQ(accepted(), (std::vector<std::string>{delivery(a), delivery(b), delivery(c)}));
  const auto ops = program.recorder->window_ops();
  ASSERT_EQ(ops.size(), 3U);
  EXPECT_EQ(ops[0].op, "unminimize");
  EXPECT_EQ(ops[1].op, "show");
  EXPECT_EQ(ops[2].op, "set_focus");
}

TEST_F(LinkIntake, LinksOfOneNotificationQueueInOrder) {
  show(START_PAGE_URL);
  const std::string a = std::string(PREFIX) + "?n=1";
  const std::string b = std::string(PREFIX) + "?n=2";
  // Queueing keeps duplicates and order, so the same link twice is queued twice.
  program.recorder->raise_open_urls({a, b, a});
  EXPECT_EQ(program.queued(), (std::vector<std::string>{a, b, a}));
}

TEST_F(LinkIntake, EmptyOrDiscardedNotificationStillFocusesOnce) {
  // Each notification, even an empty one or one whose only link is dropped, adds the same three
  // window operations. Two notifications give six operations and two set_focus calls.
  program.recorder->raise_open_urls({});
  EXPECT_EQ(count_op(program.recorder->window_ops(), "set_focus"), 1);
  program.recorder->raise_open_urls({"vod.iruvozirarovo.zazuv://login"});
  EXPECT_EQ(count_op(program.recorder->window_ops(), "set_focus"), 2);
  EXPECT_EQ(program.recorder->window_ops().size(), 6U);
  EXPECT_TRUE(program.queued().empty());
  EXPECT_TRUE(program.recorder->evaluations().empty());
}

TEST_F(LinkIntake, HostKeepsTheCaseItWasWrittenIn) {
  show(SITE_PAGE_URL);
  program.recorder->clear_records();
  // The scheme reaches the page lowercased, while the rest, host included, keeps its written case.
  program.recorder->raise_open_urls({"VOD.IRUVOZIRAROVO.ZAZUV://Auth-Callback?code=Xy"});
  EXPECT_EQ(accepted(),
            std::vector<std::string>{delivery("vod.iruvozirarovo.zazuv://Auth-Callback?code=Xy")});
}

// The notifying thread waits for the loop's answers; the loop thread serves them meanwhile.
TEST_F(LinkIntake, NotificationFromAnotherThread) {
  show(SITE_PAGE_URL);
  program.recorder->clear_records();
  const std::string a = std::string(PREFIX) + "?thread=1";
  // raise_open_urls runs on another thread. The delivery is seen right after, and three window
  // operations with one set_focus are recorded, as on the loop thread.
  program.recorder->run_off_loop([&] { program.recorder->raise_open_urls({a}); });
  EXPECT_EQ(accepted(), std::vector<std::string>{delivery(a)});
  EXPECT_EQ(program.recorder->window_ops().size(), 3U);
  EXPECT_EQ(count_op(program.recorder->window_ops(), "set_focus"), 1);
}

TEST_F(LinkIntake, NotificationFromAnotherThreadOnTheStartPageQueues) {
  show(START_PAGE_URL);
  const std::string a = std::string(PREFIX) + "?thread=2";
  // Off the loop thread a start page still queues the link instead of delivering it.
  program.recorder->run_off_loop([&] { program.recorder->raise_open_urls({a}); });
  EXPECT_TRUE(accepted().empty());
  EXPECT_EQ(program.queued(), std::vector<std::string>{a});
}

}  // namespace
}  // namespace kestrova
