// The one line of questions for every window: one on screen at a time, in the order asked, and
// every question either asked or dropped (so that whoever waits for its answer gets one).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shell/win32/window/question_queue.h"

namespace {

using shell::win32::QuestionQueue;

HWND window(int n) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x1000 + n));  // never dereferenced
}

// The loop: scheduled turns run when the test pumps, as the message loop would run them.
class Questions : public testing::Test {
 protected:
  std::deque<std::function<void()>> loop;
  std::set<HWND> alive{window(1), window(2)};
  bool loop_refuses = false;
  std::vector<std::string> seen;  // "ask X", "end X", "dropped X"
  QuestionQueue queue{[this](std::function<void()> task) {
                        if (loop_refuses) return false;
                        loop.push_back(std::move(task));
                        return true;
                      },
                      [this](HWND owner) { return alive.contains(owner); }};

  // A question whose modal loop runs `inside` while it is on screen.
  QuestionQueue::Id ask(HWND owner, const std::string& name,
                        const std::function<void()>& inside = {}) {
    return queue.ask_in_turn(
        owner,
        [this, name, inside] {
          seen.push_back("ask " + name);
          if (inside) inside();
          pump();  // the dialog's own loop runs the thread's messages meanwhile
          seen.push_back("end " + name);
        },
        [this, name] { seen.push_back("dropped " + name); });
  }
  void pump() {
    while (!loop.empty()) {
      auto task = std::move(loop.front());
      loop.pop_front();
      task();
    }
  }
};

TEST_F(Questions, OfTwoWindowsComeOneAfterTheOtherInTheOrderAsked) {
  ask(window(1), "permission");
  ask(window(2), "hang");
  EXPECT_TRUE(seen.empty()) << "asked inside the handler that raised it";
  pump();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"ask permission", "end permission", "ask hang", "end hang"}));
  EXPECT_FALSE(queue.asking());
}

TEST_F(Questions, OneAskedWhileAnotherIsOnScreenWaitsForItsAnswer) {
  ask(window(1), "permission", [this] { ask(window(2), "save"); });
  pump();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"ask permission", "end permission", "ask save", "end save"}))
      << "a second window's question opened on top of the first";
}

TEST_F(Questions, WithdrawnBeforeItsTurnAreDroppedNeverAsked) {
  ask(window(1), "permission");
  const auto hang = ask(window(2), "hang");
  ask(window(2), "save");
  EXPECT_TRUE(queue.withdraw(hang));
  EXPECT_FALSE(queue.withdraw(hang)) << "dropped twice";
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"dropped hang", "ask permission", "end permission",
                                            "ask save", "end save"}));
}

TEST_F(Questions, OnScreenIsNotWithdrawnHere) {
  QuestionQueue::Id self = 0;
  bool withdrawn = true;
  self = ask(window(1), "permission", [&] { withdrawn = queue.withdraw(self); });
  pump();
  EXPECT_FALSE(withdrawn);
  EXPECT_EQ(seen, (std::vector<std::string>{"ask permission", "end permission"}));
}

TEST_F(Questions, OfAWindowThatWentAreDropped) {
  ask(window(1), "permission", [this] { alive.erase(window(2)); });
  ask(window(2), "hang");
  ask(window(2), "save");
  ask(window(1), "update");
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"ask permission", "end permission", "dropped hang",
                                            "dropped save", "ask update", "end update"}));
}

TEST_F(Questions, AClosingWindowDropsOnlyItsOwn) {
  ask(window(1), "permission");
  ask(window(2), "hang");
  ask(window(1), "save");
  queue.withdraw_all_of(window(1));
  EXPECT_EQ(queue.waiting(), 1U);
  pump();
  EXPECT_EQ(seen, (std::vector<std::string>{"dropped permission", "dropped save", "ask hang",
                                            "end hang"}));
}

TEST_F(Questions, WithoutALoopToAskFromAllAreDropped) {
  loop_refuses = true;
  ask(window(1), "permission");
  EXPECT_EQ(seen, (std::vector<std::string>{"dropped permission"}));
  EXPECT_EQ(queue.waiting(), 0U);
}

}  // namespace
