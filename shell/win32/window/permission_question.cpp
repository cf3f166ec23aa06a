#include "shell/win32/window/permission_question.h"

#include <map>
#include <utility>

#include "shell/event_log.h"
#include "shell/page_call_origin.h"
#include "shell/win32/engine/engine_dialogs.h"
#include "shell/win32/text.h"
#include "shell/win32/window/question_queue.h"
#include "shell/win32/window/web_view_messages.h"

namespace shell::win32 {
namespace {

// The answers of this run, origin → allowed, for every window of the process.
std::map<std::string, bool>& answers_of_the_run() {
  static std::map<std::string, bool> answers;
  return answers;
}

void set_state(wv2::ICoreWebView2PermissionRequestedEventArgs* args, bool allowed) {
  args->lpVtbl->put_State(args, allowed ? wv2::PERMISSION_STATE_ALLOW : wv2::PERMISSION_STATE_DENY);
}

// The runtime would otherwise keep the answer in its profile, and a later request of that kind
// from that origin might then never reach the program.
void keep_out_of_profile(wv2::ICoreWebView2PermissionRequestedEventArgs* args) {
  void* newer = nullptr;
  if (FAILED(args->lpVtbl->QueryInterface(args, wv2::IID_ICoreWebView2PermissionRequestedEventArgs3,
                                          &newer)) ||
      newer == nullptr) {
    return;  // a runtime without it keeps nothing the program could stop
  }
  auto* three = static_cast<wv2::ICoreWebView2PermissionRequestedEventArgs*>(newer);
  three->lpVtbl->put_SavesInProfile(three, FALSE);
  three->lpVtbl->Release(three);
}

std::string window_title(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return to_utf8(text);
}

}  // namespace

PermissionKind permission_kind_of(wv2::PermissionKind kind) {
  switch (kind) {
    case wv2::PERMISSION_KIND_NOTIFICATIONS:
      return PermissionKind::notifications;
    case wv2::PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      return PermissionKind::automatic_downloads;
    default:
      return PermissionKind::other;
  }
}

PermissionQuestion::PermissionQuestion(HWND owner, Rule rule)
    : owner_(owner), rule_(std::move(rule)) {}

PermissionQuestion::~PermissionQuestion() {
  detach();
}

HRESULT PermissionQuestion::attach(wv2::ICoreWebView2* webview) {
  detach();
  std::weak_ptr<PermissionQuestion> weak = weak_from_this();
  auto requested = make_handler<wv2::ICoreWebView2PermissionRequestedEventHandler,
                                wv2::IID_ICoreWebView2PermissionRequestedEventHandler>(
      [weak](wv2::ICoreWebView2*, wv2::ICoreWebView2PermissionRequestedEventArgs* args) {
        const auto question = weak.lock();
        try {
          if (question) return question->on_request(args);
        } catch (...) {
          // Refused, never left to the runtime's own prompt.
        }
        set_state(args, false);
        return S_OK;
      });
  // A new document in the main frame: the questions of the page that asked are gone with it.
  auto loading = make_handler<wv2::ICoreWebView2ContentLoadingEventHandler,
                              wv2::IID_ICoreWebView2ContentLoadingEventHandler>(
      [weak](wv2::ICoreWebView2*, wv2::ICoreWebView2ContentLoadingEventArgs*) {
        if (const auto question = weak.lock()) question->refuse_all_waiting();
        return S_OK;
      });
  HRESULT hr = webview->lpVtbl->add_PermissionRequested(webview, requested.get(), &requested_);
  if (FAILED(hr)) return hr;
  webview_ = ComPtr<wv2::ICoreWebView2>::retain(webview);
  hr = webview->lpVtbl->add_ContentLoading(webview, loading.get(), &loading_);
  if (FAILED(hr)) {
    detach();
    return hr;
  }
  return S_OK;
}

void PermissionQuestion::detach() {
  refuse_all_waiting();
  if (!webview_) return;
  wv2::ICoreWebView2* webview = webview_.get();
  webview->lpVtbl->remove_PermissionRequested(webview, requested_);
  if (loading_.value != 0) webview->lpVtbl->remove_ContentLoading(webview, loading_);
  requested_ = {};
  loading_ = {};
  webview_.reset();
}

HRESULT PermissionQuestion::on_request(wv2::ICoreWebView2PermissionRequestedEventArgs* args) {
  keep_out_of_profile(args);
  const std::string uri =
      read_string(args, &wv2::ICoreWebView2PermissionRequestedEventArgsVtbl::get_Uri);
  wv2::PermissionKind raw_kind = wv2::PERMISSION_KIND_UNKNOWN_PERMISSION;
  if (FAILED(args->lpVtbl->get_PermissionKind(args, &raw_kind))) {
    raw_kind = wv2::PERMISSION_KIND_UNKNOWN_PERMISSION;
  }
  const PermissionKind kind = permission_kind_of(raw_kind);
  const PermissionDecision decision = rule_ ? rule_(uri, kind) : PermissionDecision::deny;
  const std::string origin = page_call_origin(uri).origin;
  // Granted without a question: several downloads of the site's page (each still passes the
  // download rule and its save question). Refused, the runtime would stop them without a word.
  if (decision == PermissionDecision::allow && kind == PermissionKind::automatic_downloads &&
      !origin.empty() && origin != "null") {
    set_state(args, true);
    return S_OK;
  }
  if (kind != PermissionKind::notifications || decision != PermissionDecision::ask_user ||
      origin.empty() || origin == "null") {
    set_state(args, false);
    return S_OK;
  }
  const auto& known = answers_of_the_run();
  if (const auto found = known.find(origin); found != known.end()) {
    set_state(args, found->second);
    return S_OK;
  }
  // The page waits for the answer, which the question gives once this handler has returned.
  Waiting waiting{origin, ComPtr<wv2::ICoreWebView2PermissionRequestedEventArgs>::retain(args), {}};
  if (FAILED(args->lpVtbl->GetDeferral(args, waiting.deferral.put())) || !waiting.deferral) {
    set_state(args, false);
    return S_OK;
  }
  waiting_.push_back(std::move(waiting));
  if (turn_ == 0 && dialog_ == nullptr) wait_for_turn();
  return S_OK;
}

void PermissionQuestion::wait_for_turn() {
  // In its turn, after the questions of every window asked before it; never inside the handler.
  std::weak_ptr<PermissionQuestion> weak = weak_from_this();
  turn_ = questions().ask_in_turn(
      owner_,
      [weak] {
        if (const auto question = weak.lock()) question->put_question();
      },
      [weak] {
        // The window went, or the loop: nobody is left to answer.
        if (const auto question = weak.lock()) {
          question->turn_ = 0;
          question->refuse_all_waiting();
        }
      });
}

void PermissionQuestion::put_question() {
  turn_ = 0;
  if (waiting_.empty() || owner_ == nullptr || !IsWindow(owner_)) {
    refuse_all_waiting();
    return;
  }
  // The question runs a loop of its own, in which the window may go and let go of this.
  const std::shared_ptr<PermissionQuestion> self = shared_from_this();
  const std::string origin = waiting_.front().origin;
  const std::string host = origin.substr(origin.find("://") + 3);
  const Answer answer = ask_about_notifications(owner_, window_title(owner_), host, &dialog_);
  dialog_ = nullptr;
  // Taken away meanwhile (the page went): nothing is remembered, the requests were refused.
  if (answer != Answer::none) {
    this->answer(origin, answer == Answer::first, true);
  } else {
    this->answer(origin, false, false);
  }
  // Another origin's request waits behind this one: at the back of the line, after the other
  // windows' questions.
  if (!waiting_.empty() && turn_ == 0) wait_for_turn();
}

void PermissionQuestion::answer(const std::string& origin, bool allowed, bool remember) {
  log_event("permission.answered", {{"kind", "notifications"},
                                    {"page", origin},
                                    {"allowed", allowed},
                                    {"by", remember ? "player" : "closed-unanswered"}});
  if (remember) answers_of_the_run()[origin] = allowed;
  // Every request of that origin waiting behind this one has its answer too.
  std::deque<Waiting> answered;
  std::deque<Waiting> others;
  for (Waiting& waiting : waiting_) {
    (waiting.origin == origin ? answered : others).push_back(std::move(waiting));
  }
  waiting_ = std::move(others);
  for (Waiting& waiting : answered) {
    set_state(waiting.args.get(), allowed);
    waiting.deferral.get()->lpVtbl->Complete(waiting.deferral.get());
  }
}

void PermissionQuestion::refuse_all_waiting() {
  if (turn_ != 0) questions().withdraw(std::exchange(turn_, 0));
  for (Waiting& waiting : std::exchange(waiting_, {})) {
    set_state(waiting.args.get(), false);
    waiting.deferral.get()->lpVtbl->Complete(waiting.deferral.get());
  }
  if (dialog_ != nullptr) end_question(dialog_);
}

}  // namespace shell::win32
