// The main window's main frame, load by load, as WebKitGTK's signals tell it: whether a load is on
// its way, whether the navigation rule has had its say on it, how a failed load ends (the page
// before it stays, or an error page shows), which page load a finished load reports, and whether
// the view's address is the address of the document on show. Plain state without the engine: the
// window's signal handlers (main_frame_signals.cpp) tell it what happened, the window's operations
// and its page calls read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/error.h"
#include "shell/window.h"

namespace shell::gtk {

class MainFrameLoads {
 public:
  // ---- What the engine says, in the order it says it for one load ----

  // load-changed STARTED. False for our own error page's load, which reports nothing: it stands in
  // for a load whose failure was reported already.
  bool started();
  // Whether the navigation rule is still to run on this load: the engine names the main frame only
  // at a redirect, at the response or at the failure, and the rule runs at the first of them.
  bool rule_pending() const { return !rule_decided_; }
  void rule_decided() { rule_decided_ = true; }
  // The main frame's document answered and goes ahead; with an HTTP error status it is the
  // server's error page, no page of the site.
  void responded(std::string_view uri, bool http_error);
  // load-changed COMMITTED, with the view's address: a new document replaces whatever error page
  // showed, unless it is our error page or the failed address's own error document.
  void committed(std::string_view view_uri);

  // load-failed. Then one of: the failure stands alone (stopped, or replaced by a newer load,
  // which reports for itself); the page before it stays (refused by the rule, handed out, turned
  // into a download, stopped by the main-frame filter); or an error page shows for it.
  void failed();
  void page_stays() { page_stays_ = true; }
  // A try of the address that an error page already showed for counts as a failed try again.
  void error_page_for(std::string_view uri);
  // The recovery rule's error page for a page that kept failing: the tries count afresh.
  void error_page_asked(std::string_view address);
  // Our error page is loading in place of what failed, after error_page_for or error_page_asked.
  void error_page_loading() { error_page_loading_ = true; }

  // load-changed FINISHED: the page load to report, or nothing (our error page's own load).
  std::optional<PageLoadEvent> finished();

  // The page's process ended on its own (the load under way ends with it), or we ended it.
  void process_gone();
  void process_ended() { page_gone_ = true; }

  // ---- What the window reads ----

  // The view's address is its document's: no error page shows and no load is on its way.
  bool shows_document() const { return !error_address_ && phase_ != Phase::provisional; }
  // As shows_document, for the address the front may hand links to; says why not.
  Status document_address_usable() const;
  // What a reload tries: the failed address while an error page shows for one.
  std::optional<std::string> address_to_retry() const;
  // Tries of the error page's address that failed again before the current one.
  unsigned failed_tries() const { return failed_tries_; }

 private:
  enum class Phase {
    idle,         // no main-frame load under way, or the last one committed
    provisional,  // a load started and shows nothing of its own yet
    failed,       // load-failed came; the FINISHED that follows reports it
  };
  Phase phase_ = Phase::idle;
  bool rule_decided_ = false;  // the navigation rule has had its say on this load
  bool page_stays_ = false;    // this load failed and the page before it stays
  // Our error page is loading in place of a failed load (its own signals report nothing).
  bool error_page_loading_ = false;
  // Set while an error page shows (ours, or an HTTP error document): the address it stands for.
  std::optional<std::string> error_address_;
  unsigned failed_tries_ = 0;
  bool page_gone_ = false;  // the page's process ended; no page until the next document commits
};

}  // namespace shell::gtk
