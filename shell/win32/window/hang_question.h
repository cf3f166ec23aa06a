// A window's answer to a page that stopped answering, shared by the main window and the popups:
// the probe that tells when the page answers again (a script that only a responding page runs, or
// a page that loads), and the hang question ("This page is not responding": Wait or Reload), owned
// by the window and put from its message loop. Each window owns one, hands it its window and web
// view, and hears the page's state and the player's answer as engine events. It touches its window
// only to post itself the question and read its title, and the web view only to run the probe.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/error.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/window.h"

namespace shell::win32 {

class HangQuestion : public std::enable_shared_from_this<HangQuestion> {
 public:
  using Heard = std::function<void(EngineEvent)>;
  // `question_message`: the window's own message that puts the question (handle() takes it).
  // `report`: the page answers again (page_responsive), from inside the runtime's handlers, so it
  // must post. `answered`: the player's answer, hang_wait or hang_reload, from the window's loop.
  HangQuestion(UINT question_message, Heard report, Heard answered);
  ~HangQuestion();
  HangQuestion(const HangQuestion&) = delete;
  HangQuestion& operator=(const HangQuestion&) = delete;

  // The window and its current web view; a web view made again is attached again, and an answer
  // of the old one's probe then counts for nothing.
  void attach(HWND window, wv2::ICoreWebView2* webview);
  // The web view is gone (the window may stay): nothing is probed, nothing is unresponsive.
  void forget_web_view();
  // The window goes: the question, if up, is taken away.
  void detach();

  // The runtime says the page stopped answering: probed until it answers.
  void page_unresponsive();
  // Its renderer or browser process ended: whatever comes next is a new page.
  void page_gone() { unresponsive_ = false; }
  // A navigation completed: a page that has loaded answers again.
  void navigation_completed(bool success);

  Status show();
  Status hide();
  // The window procedure hands every message here first: true when it was the question's.
  bool handle(UINT message);

 private:
  void probe();
  void on_probe_answered(unsigned generation);
  void put();

  UINT question_message_;
  Heard report_;
  Heard answered_;
  HWND hwnd_ = nullptr;
  ComPtr<wv2::ICoreWebView2> webview_;
  unsigned generation_ = 0;  // counts the web views attached
  bool unresponsive_ = false;
  bool probing_ = false;
  bool wanted_ = false;    // the question is up, or on its way
  HWND dialog_ = nullptr;  // the question while it is up
};

}  // namespace shell::win32
