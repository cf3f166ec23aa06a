// What the main window does when the engine behind its page fails: the page process dies, the page
// hangs, or the whole engine goes. The same rule on every platform; the backends only report
// (shell::EngineEvent) and carry out the steps. Time is an input, so the rule is a plain state
// machine that a test drives with a table. Popups have a rule of their own (popup_recovery.h) that
// asks about a hang the same way (HangWatch).
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {

using RecoveryClock = std::chrono::steady_clock;

// A crash loop: this many deaths of the page process within the span stop the reloading.
inline constexpr std::size_t CRASH_LOOP_DEATHS = 3;
inline constexpr std::chrono::seconds CRASH_LOOP_SPAN{60};
// How long a page may not answer before the player is asked, and how long Wait keeps it quiet.
inline constexpr std::chrono::seconds HANG_QUESTION_AFTER{10};
inline constexpr std::chrono::seconds ASK_AGAIN_AFTER_WAIT{10};

struct RecoveryStep {
  enum class Kind {
    load_address,      // the site page that showed, loaded again
    load_start_page,   // no site page showed
    show_error_page,   // the built-in error page, "Try again" offering the address (or none)
    end_page_process,  // before loading again: the hung process must not linger
    show_hang_question,
    hide_hang_question,
    restart_engine,
  };
  Kind kind;
  std::string address{};
  friend bool operator==(const RecoveryStep&, const RecoveryStep&) = default;
};

// When to ask the player about a page that does not answer, and what the answers do to the asking.
class HangWatch {
 public:
  // page_unresponsive: true when the question is to be shown now.
  bool unresponsive(RecoveryClock::time_point now);
  // hang_wait: asks again only once the page has stayed hung a while longer.
  void wait(RecoveryClock::time_point now);
  // The page answers again, Reload was chosen, or the page is gone: starts afresh. True when the
  // question was up (to be taken away; a Reload that comes after it was answers nothing).
  bool forget();

 private:
  std::optional<RecoveryClock::time_point> unresponsive_since_;
  std::optional<RecoveryClock::time_point> quiet_until_;  // Wait was chosen
  bool asking_ = false;
};

class PageRecovery {
 public:
  // The main frame's loads, as the window's page-load hook sees them: they tell which site page
  // shows, and a load after the error page was shown (its "Try again") starts over.
  void page_loaded(const shell::Url& url, shell::PageLoadEvent event);
  std::vector<RecoveryStep> engine_event(shell::EngineEvent event, RecoveryClock::time_point now);

 private:
  std::vector<RecoveryStep> page_process_gone(RecoveryClock::time_point now);
  RecoveryStep load_again() const;

  std::optional<std::string> site_page_;  // the site page on show (its last finished load)
  std::deque<RecoveryClock::time_point> deaths_;
  bool gave_up_ = false;  // the error page shows in place of a crash loop
  HangWatch hang_;
};

// Carries the steps out on the window, in order, and logs the event with them. A refused step is
// dropped: the next event asks again.
void carry_out(const shell::WebviewWindow& window, shell::EngineEvent event,
               const std::vector<RecoveryStep>& steps);

}  // namespace kestrova
