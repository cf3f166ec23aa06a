// The question a page's notification request puts to the player: a dialog owned by the window, in
// the player's language (ui_text.h), with Allow and Deny. One answer per origin holds for the rest
// of the run, in every window; it is never written anywhere, and the runtime's profile keeps none.
// Every other request (any other kind, a kind the program does not know, any other origin) is
// refused without a question: the runtime's own prompt never shows. The Windows twin of the
// Linux permission question (gtk/window/permission_question); the main window and its popups each
// have one.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/window.h"

namespace shell::win32 {

// The runtime's kind of permission as the program's rule knows it: notifications, or other (an
// unknown value included).
PermissionKind permission_kind_of(wv2::PermissionKind kind);

class PermissionQuestion : public std::enable_shared_from_this<PermissionQuestion> {
 public:
  // The program's rule, with the address of the content that asks (the runtime names the asking
  // frame's origin).
  using Rule = std::function<PermissionDecision(std::string_view url, PermissionKind)>;

  PermissionQuestion(HWND owner, Rule rule);
  ~PermissionQuestion();
  PermissionQuestion(const PermissionQuestion&) = delete;
  PermissionQuestion& operator=(const PermissionQuestion&) = delete;

  // Takes the web view's permission requests, and its new documents, which take an unanswered
  // question away with the page that asked it.
  HRESULT attach(wv2::ICoreWebView2* webview);
  // Lets go of the web view; the requests still waiting are refused (the window goes).
  void detach();

 private:
  struct Waiting {
    std::string origin;  // "scheme://host[:port]": what the answers are kept under
    ComPtr<wv2::ICoreWebView2PermissionRequestedEventArgs> args;
    ComPtr<wv2::ICoreWebView2Deferral> deferral;
  };

  HRESULT on_request(wv2::ICoreWebView2PermissionRequestedEventArgs* args);
  void put_question();
  // Answers every waiting request of the origin; remembered for the run when `remember`.
  void answer(const std::string& origin, bool allowed, bool remember);
  void refuse_all_waiting();

  HWND owner_;
  Rule rule_;
  ComPtr<wv2::ICoreWebView2> webview_;
  wv2::EventRegistrationToken requested_{};
  wv2::EventRegistrationToken loading_{};
  std::deque<Waiting> waiting_;  // the first one's origin is the one asked about
  bool question_posted_ = false;
  HWND dialog_ = nullptr;  // the question on screen
};

}  // namespace shell::win32
