// The pending-link queue and its flush on a finished load of a site page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "links/intake.h"
#include "links/pending_links.h"
#include "recording_platform.h"
#include "running_program.h"
#include "shell/error.h"
#include "shell/window.h"

namespace kestrova {
namespace {

using recording::SITE_PAGE_URL;
using recording::START_PAGE_URL;
using shell::PageLoadEvent;

constexpr std::string_view A_TEXT = "vod.iruvozirarovo.zazuv://auth-callback?link=A";
constexpr std::string_view B_TEXT = "vod.iruvozirarovo.zazuv://auth-callback?link=B";
constexpr std::string_view C_TEXT = "vod.iruvozirarovo.zazuv://auth-callback?link=C";

std::string delivery(std::string_view link) {
  return recording::expected_delivery(link);
}

// Links arrive while the start page shows, so they wait in the queue.
class PendingQueue : public testing::Test {
 protected:
  void SetUp() override {
    program.start();
    program.recorder->finish_load(START_PAGE_URL);
    for (const std::string& link : {A, B, C}) handle_link(program.main_window(), link);
    ASSERT_EQ(program.queued(), (std::vector<std::string>{A, B, C}));
    program.recorder->clear_records();
  }
  std::vector<std::string> accepted() const { return program.recorder->accepted_scripts(); }

  const std::string A{A_TEXT};
  const std::string B{B_TEXT};
  const std::string C{C_TEXT};
  recording::RunningProgram program;
};

TEST_F(PendingQueue, FinishedSiteLoadDeliversEachLinkInOrder) {
  program.recorder->finish_load(SITE_PAGE_URL);
  EXPECT_EQ(accepted(), (std::vector<std::string>{delivery(A), delivery(B), delivery(C)}));
  EXPECT_TRUE(program.queued().empty());
}

TEST_F(PendingQueue, StartedLoadDeliversNothing) {
  program.recorder->page_load(SITE_PAGE_URL, PageLoadEvent::started);
  EXPECT_TRUE(program.recorder->evaluations().empty());
  EXPECT_EQ(program.queued().size(), 3U);
  program.recorder->page_load(SITE_PAGE_URL, PageLoadEvent::finished);
  EXPECT_EQ(accepted().size(), 3U);
}

class NotASitePage : public PendingQueue, public testing::WithParamInterface<std::string> {};

TEST_P(NotASitePage, FinishedLoadLeavesTheQueue) {
  program.recorder->finish_load(GetParam());
  EXPECT_TRUE(program.recorder->evaluations().empty());
  EXPECT_EQ(program.queued(), (std::vector<std::string>{A, B, C}));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NotASitePage,
    testing::Values(std::string(START_PAGE_URL), "https://kestrova.localhost/index.html",
                    "http://www.kestrovapoker.com/play", "http://kestrovapoker.com/",
                    "https://secure.xsolla.com/paystation4/",
                    "https://www.kestrovapoker.com.evil.example/", "about:blank"));

// A load that ended in an engine error page (network failure, HTTP error status) is no site page,
// even at a site address: the queue waits, and a link arriving meanwhile joins it.
TEST_F(PendingQueue, FailedSiteLoadKeepsTheQueueUntilASiteLoadSucceeds) {
  program.recorder->page_load(SITE_PAGE_URL, PageLoadEvent::started);
  program.recorder->page_load(SITE_PAGE_URL, PageLoadEvent::failed);
  const std::string d = std::string(A_TEXT) + "&during=error";
  handle_link(program.main_window(), d);
  EXPECT_TRUE(program.recorder->evaluations().empty());
  EXPECT_EQ(program.queued(), (std::vector<std::string>{A, B, C, d}));
  program.recorder->finish_load(SITE_PAGE_URL);
  EXPECT_EQ(accepted(),
            (std::vector<std::string>{delivery(A), delivery(B), delivery(C), delivery(d)}));
  EXPECT_TRUE(program.queued().empty());
}

// The main frame moved on between the finished load and the moment the engine ran a script: the
// guard refuses there, and that link waits for the next site page instead of being lost.
TEST_F(PendingQueue, LinkTheGuardRefusesWaitsForTheNextSiteLoad) {
  program.recorder->on_script_result(
      [this](const std::string& script) -> shell::Result<std::string> {
        if (script == delivery(B)) return std::string("false");
        return std::string("true");
      });
  program.recorder->finish_load(SITE_PAGE_URL);
  program.recorder->pump();
  EXPECT_EQ(program.queued(), std::vector<std::string>{B});
  program.recorder->on_script_result(nullptr);
  program.recorder->clear_records();
  program.recorder->finish_load(SITE_PAGE_URL);
  program.recorder->pump();
  EXPECT_EQ(accepted(), std::vector<std::string>{delivery(B)});
  EXPECT_TRUE(program.queued().empty());
}

TEST_F(PendingQueue, RefusedDeliveryLosesOnlyThatLink) {
  program.recorder->on_evaluate([this](const std::string& script) -> shell::Status {
    if (script == delivery(B)) return shell::fail("refused");
    return {};
  });
  program.recorder->finish_load(SITE_PAGE_URL);
  EXPECT_EQ(program.recorder->evaluations().size(), 3U);
  EXPECT_EQ(accepted(), (std::vector<std::string>{delivery(A), delivery(C)}));
  EXPECT_TRUE(program.queued().empty());
}

TEST_F(PendingQueue, EachLinkIsDeliveredAtMostOnce) {
  program.recorder->finish_load(SITE_PAGE_URL);
  program.recorder->clear_records();
  program.recorder->finish_load(SITE_PAGE_URL);
  program.recorder->finish_load("https://kestrovapoker.com/lobby");
  EXPECT_TRUE(program.recorder->evaluations().empty());
}

TEST_F(PendingQueue, SameLinkTwiceIsDeliveredTwice) {
  handle_link(program.main_window(), A);
  program.recorder->finish_load(SITE_PAGE_URL);
  EXPECT_EQ(accepted(),
            (std::vector<std::string>{delivery(A), delivery(B), delivery(C), delivery(A)}));
}

// The lock is not held while the flush asks the shell: another thread can append meanwhile, and
// its link waits for the next finished load.
TEST_F(PendingQueue, LinkAppendedDuringFlushWaitsForNextLoad) {
  const std::string late = "vod.iruvozirarovo.zazuv://auth-callback?link=late";
  bool appended = false;
  program.recorder->on_evaluate([&](const std::string&) -> shell::Status {
    if (!appended) {
      appended = true;
      std::thread([&] { program.queue().append(late); }).join();
    }
    return {};
  });
  program.recorder->finish_load(SITE_PAGE_URL);
  EXPECT_EQ(accepted(), (std::vector<std::string>{delivery(A), delivery(B), delivery(C)}));
  EXPECT_EQ(program.queued(), std::vector<std::string>{late});

  program.recorder->clear_records();
  program.recorder->finish_load(SITE_PAGE_URL);
  EXPECT_EQ(accepted(), std::vector<std::string>{delivery(late)});
}

// Something thrown while the lock is held freezes the queue for the rest of the run.
TEST_F(PendingQueue, PoisonedQueueIsFrozen) {
  PendingLinks& queue = program.queue();
  EXPECT_THROW(queue.with_list([](std::vector<std::string>&) { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_TRUE(queue.poisoned());

  handle_link(program.main_window(), "vod.iruvozirarovo.zazuv://auth-callback?link=D");
  EXPECT_EQ(queue.snapshot(), (std::vector<std::string>{A, B, C}));

  program.recorder->finish_load(SITE_PAGE_URL);
  EXPECT_TRUE(program.recorder->evaluations().empty());
  EXPECT_TRUE(queue.take_all().empty());
  EXPECT_EQ(queue.snapshot(), (std::vector<std::string>{A, B, C}));
}

// While no site page shows, a flood of launches cannot pile links up without end: the newest
// MAX_PENDING_LINKS wait, in their order, and the oldest make room for them.
class QueueBound : public testing::TestWithParam<std::size_t> {};

TEST_P(QueueBound, KeepsTheNewestInOrderAndDeliversThem) {
  recording::RunningProgram program;
  program.start();
  program.recorder->finish_load(START_PAGE_URL);
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < GetParam(); ++i) {
    sent.push_back(std::string(A_TEXT) + "&n=" + std::to_string(i));
    handle_link(program.main_window(), sent.back());
  }
  const std::size_t kept = std::min(GetParam(), MAX_PENDING_LINKS);
  const std::vector<std::string> newest(sent.end() - static_cast<std::ptrdiff_t>(kept), sent.end());
  EXPECT_EQ(program.queued(), newest);

  program.recorder->clear_records();
  program.recorder->finish_load(SITE_PAGE_URL);
  std::vector<std::string> delivered;
  for (const std::string& link : newest) delivered.push_back(delivery(link));
  EXPECT_EQ(program.recorder->accepted_scripts(), delivered);
  EXPECT_TRUE(program.queued().empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, QueueBound,
                         testing::Values(std::size_t{1}, MAX_PENDING_LINKS - 1, MAX_PENDING_LINKS,
                                         MAX_PENDING_LINKS + 1, 3 * MAX_PENDING_LINKS));

TEST(PendingLinksAlone, TakeAllEmptiesInOrder) {
  const std::string A{A_TEXT};
  const std::string B{B_TEXT};
  PendingLinks queue;
  EXPECT_TRUE(queue.take_all().empty());
  queue.append(A);
  queue.append(B);
  EXPECT_EQ(queue.take_all(), (std::vector<std::string>{A, B}));
  EXPECT_TRUE(queue.take_all().empty());
  EXPECT_FALSE(queue.poisoned());
}

TEST(PendingLinksAlone, FinishedSiteLoadWithEmptyQueueAsksNothing) {
  recording::RunningProgram program;
  program.start();
  program.recorder->clear_records();
  program.recorder->finish_load(SITE_PAGE_URL);
  EXPECT_TRUE(program.recorder->evaluations().empty());
}

}  // namespace
}  // namespace kestrova
