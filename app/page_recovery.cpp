#include "app/page_recovery.h"

#include "policy/site_urls.h"
#include "shell/event_log.h"

namespace kestrova {

using shell::EngineEvent;
using shell::PageLoadEvent;
using Kind = RecoveryStep::Kind;

void PageRecovery::page_loaded(const shell::Url& url, PageLoadEvent event) {
  switch (event) {
    case PageLoadEvent::started:
      // The error page's own load is reported to nobody: this is "Try again", a key or a link.
      if (gave_up_) {
        gave_up_ = false;
        deaths_.clear();
      }
      return;
    case PageLoadEvent::finished:
      if (is_site_url(url)) {
        site_page_ = std::string(url.href());
      } else {
        site_page_.reset();
      }
      return;
    case PageLoadEvent::failed:
      // An error page shows, no site page. A failed load of the page on show takes the player off
      // nowhere, though: its reload cut short by the page process dying under it (a crash loop,
      // the failure reported before or after the death) or by the network leaves it the page to
      // load again and the one the error page offers.
      if (site_page_ != url.href()) site_page_.reset();
      return;
  }
}

std::vector<RecoveryStep> PageRecovery::engine_event(EngineEvent event,
                                                     RecoveryClock::time_point now) {
  switch (event) {
    case EngineEvent::page_process_gone:
      return page_process_gone(now);
    case EngineEvent::page_unresponsive:
      if (hang_.unresponsive(now)) return {{Kind::show_hang_question}};
      return {};
    case EngineEvent::page_responsive:
      if (hang_.forget()) return {{Kind::hide_hang_question}};
      return {};
    case EngineEvent::hang_wait:
      hang_.wait(now);
      return {};
    case EngineEvent::hang_reload:
      // An answer that comes after the question was taken away answers nothing.
      if (!hang_.forget()) return {};
      return {{Kind::end_page_process}, load_again()};
    case EngineEvent::engine_gone: {
      const bool was_asking = hang_.forget();
      // A new engine opens on the start page; a crash loop of the old one says nothing of it.
      deaths_.clear();
      gave_up_ = false;
      site_page_.reset();
      std::vector<RecoveryStep> steps;
      if (was_asking) steps.push_back({Kind::hide_hang_question});
      steps.push_back({Kind::restart_engine});
      return steps;
    }
  }
  return {};
}

std::vector<RecoveryStep> PageRecovery::page_process_gone(RecoveryClock::time_point now) {
  std::vector<RecoveryStep> steps;
  if (hang_.forget()) steps.push_back({Kind::hide_hang_question});
  // While the error page shows, its own process dying again must not start a loop of its own:
  // the window stays as it is, and F5 or a link still load.
  if (gave_up_) return steps;
  while (!deaths_.empty() && now - deaths_.front() >= CRASH_LOOP_SPAN) deaths_.pop_front();
  deaths_.push_back(now);
  if (deaths_.size() >= CRASH_LOOP_DEATHS) {
    gave_up_ = true;
    steps.push_back({Kind::show_error_page, site_page_.value_or("")});
    return steps;
  }
  steps.push_back(load_again());
  return steps;
}

RecoveryStep PageRecovery::load_again() const {
  if (site_page_) return {Kind::load_address, *site_page_};
  return {Kind::load_start_page};
}

bool HangWatch::unresponsive(RecoveryClock::time_point now) {
  if (!unresponsive_since_) unresponsive_since_ = now;
  if (asking_ || now - *unresponsive_since_ < HANG_QUESTION_AFTER) return false;
  if (quiet_until_ && now < *quiet_until_) return false;
  asking_ = true;
  quiet_until_.reset();
  return true;
}

void HangWatch::wait(RecoveryClock::time_point now) {
  if (!asking_) return;
  asking_ = false;
  quiet_until_ = now + ASK_AGAIN_AFTER_WAIT;
}

bool HangWatch::forget() {
  const bool was_asking = asking_;
  unresponsive_since_.reset();
  quiet_until_.reset();
  asking_ = false;
  return was_asking;
}

namespace {

std::string_view event_name(shell::EngineEvent event) {
  switch (event) {
    case shell::EngineEvent::page_process_gone:
      return "page-process-gone";
    case shell::EngineEvent::page_unresponsive:
      return "page-unresponsive";
    case shell::EngineEvent::page_responsive:
      return "page-responsive";
    case shell::EngineEvent::engine_gone:
      return "engine-gone";
    case shell::EngineEvent::hang_wait:
      return "player-waits";
    case shell::EngineEvent::hang_reload:
      return "player-reloads";
  }
  return "unknown";
}

shell::Status take_step(const shell::WebviewWindow& window, const RecoveryStep& step) {
  switch (step.kind) {
    case Kind::load_address:
      return window.load_url(step.address);
    case Kind::load_start_page:
      return window.load_start_page();
    case Kind::show_error_page:
      return window.show_error_page(step.address);
    case Kind::end_page_process:
      return window.end_page_process();
    case Kind::show_hang_question:
      return window.show_hang_question();
    case Kind::hide_hang_question:
      return window.hide_hang_question();
    case Kind::restart_engine:
      return window.restart_engine();
  }
  return {};
}

std::string_view step_name(Kind kind) {
  switch (kind) {
    case Kind::load_address:
      return "load-again";
    case Kind::load_start_page:
      return "load-start-page";
    case Kind::show_error_page:
      return "show-error-page";
    case Kind::end_page_process:
      return "end-page-process";
    case Kind::show_hang_question:
      return "ask-wait-or-reload";
    case Kind::hide_hang_question:
      return "take-question-away";
    case Kind::restart_engine:
      return "restart-engine";
  }
  return "unknown";
}

}  // namespace

void carry_out(const shell::WebviewWindow& window, shell::EngineEvent event,
               const std::vector<RecoveryStep>& steps) {
  // A hung page is reported every few seconds while it lasts: only the reports that change
  // something are worth a line.
  if (event != shell::EngineEvent::page_unresponsive || !steps.empty()) {
    shell::log_event("engine.event", {{"window", window.label()}, {"event", event_name(event)}});
  }
  for (const RecoveryStep& step : steps) {
    const shell::Status taken = take_step(window, step);
    shell::log_event("recovery", {{"window", window.label()},
                                  {"step", step_name(step.kind)},
                                  {"address", step.address},
                                  {"done", taken.has_value()}});
  }
}

}  // namespace kestrova
