#include "shell/win32/window/question_queue.h"

#include <utility>

#include "shell/win32/window/run_later.h"

namespace shell::win32 {

QuestionQueue::QuestionQueue(Schedule schedule, OwnerAlive owner_alive)
    : schedule_(std::move(schedule)), owner_alive_(std::move(owner_alive)) {}

QuestionQueue::Id QuestionQueue::ask_in_turn(HWND owner, std::function<void()> ask,
                                             std::function<void()> dropped) {
  const Id id = ++last_id_;
  waiting_.push_back({id, owner, std::move(ask), std::move(dropped)});
  schedule_next();
  return id;
}

bool QuestionQueue::withdraw(Id id) {
  for (auto at = waiting_.begin(); at != waiting_.end(); ++at) {
    if (at->id != id) continue;
    Question question = std::move(*at);
    waiting_.erase(at);
    if (question.dropped) question.dropped();
    return true;
  }
  return false;
}

void QuestionQueue::withdraw_all_of(HWND owner) {
  std::deque<Question> dropped;
  std::erase_if(waiting_, [&](Question& question) {
    if (question.owner != owner) return false;
    dropped.push_back(std::move(question));
    return true;
  });
  for (Question& question : dropped) {
    if (question.dropped) question.dropped();
  }
}

void QuestionQueue::schedule_next() {
  if (asking_ || scheduled_ || waiting_.empty()) return;
  // From the loop, never inside the handler that asked: the question's modal loop must not run
  // inside a WebView2 handler.
  scheduled_ = schedule_([this] { run_next(); });
  if (scheduled_) return;
  // No loop to run it from: nobody will ever answer these.
  for (Question& question : std::exchange(waiting_, {})) {
    if (question.dropped) question.dropped();
  }
}

void QuestionQueue::run_next() {
  scheduled_ = false;
  while (!asking_ && !waiting_.empty()) {
    Question question = std::move(waiting_.front());
    waiting_.pop_front();
    if (!owner_alive_(question.owner) || !question.ask) {
      if (question.dropped) question.dropped();
      continue;
    }
    // Questions asked meanwhile (from inside this one's loop) wait for its answer.
    asking_ = true;
    struct Done {
      bool& asking;
      ~Done() { asking = false; }
    } done{asking_};
    question.ask();
    break;
  }
  schedule_next();
}

QuestionQueue& questions() {
  static QuestionQueue queue(&run_later);
  return queue;
}

}  // namespace shell::win32
