// The program's questions to the player (a page's permission request, a page that hangs, where to
// save a file, an update), of every window, one after the other in the order they were asked.
// Each question runs a modal loop of its own: left to themselves, a second window's question
// would open inside the first one's loop, on top of it, and the first could only be answered
// after it (last in, first out). Here a question waits until the one on screen has had its
// answer; none ever runs inside a WebView2 handler.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>

namespace shell::win32 {

class QuestionQueue {
 public:
  using Id = std::uint64_t;
  // Runs a task from the thread's message loop once the caller has returned (run_later); false
  // when it could not be queued.
  using Schedule = std::function<bool(std::function<void()>)>;
  using OwnerAlive = std::function<bool(HWND)>;

  explicit QuestionQueue(Schedule schedule, OwnerAlive owner_alive = &is_window);
  QuestionQueue(const QuestionQueue&) = delete;
  QuestionQueue& operator=(const QuestionQueue&) = delete;

  // Puts a question in line behind every question of every window. `ask` shows it and takes its
  // answer, in its turn, while its owner window still exists; otherwise `dropped` runs instead
  // (withdrawn, the window gone, or the loop gone), so that whoever waits for an answer (a page's
  // request, a download) is answered all the same.
  Id ask_in_turn(HWND owner, std::function<void()> ask, std::function<void()> dropped = {});
  // Takes a question out of the line before its turn: its `dropped` runs now. A question already
  // on screen is its asker's to end (end_question); false then, and for an unknown id.
  bool withdraw(Id id);
  // Drops every waiting question of that window (it is closing).
  void withdraw_all_of(HWND owner);

  bool asking() const { return asking_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Question {
    Id id = 0;
    HWND owner = nullptr;
    std::function<void()> ask;
    std::function<void()> dropped;
  };
  static bool is_window(HWND window) { return IsWindow(window) != FALSE; }
  void schedule_next();
  void run_next();

  Schedule schedule_;
  OwnerAlive owner_alive_;
  std::deque<Question> waiting_;
  Id last_id_ = 0;
  bool asking_ = false;     // a question's modal loop runs now
  bool scheduled_ = false;  // the next turn is posted
};

// The one line of the process (its windows all live on the loop thread).
QuestionQueue& questions();

}  // namespace shell::win32
