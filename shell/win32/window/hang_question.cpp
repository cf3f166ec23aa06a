#include "shell/win32/window/hang_question.h"

#include <string>
#include <utility>

#include "shell/win32/engine/engine_dialogs.h"
#include "shell/win32/text.h"
#include "shell/win32/window/renderer_events.h"

namespace shell::win32 {

HangQuestion::HangQuestion(UINT question_message, Heard report, Heard answered)
    : question_message_(question_message),
      report_(std::move(report)),
      answered_(std::move(answered)) {}

HangQuestion::~HangQuestion() {
  detach();
}

void HangQuestion::attach(HWND window, wv2::ICoreWebView2* webview) {
  hwnd_ = window;
  webview_ = ComPtr<wv2::ICoreWebView2>::retain(webview);
  ++generation_;
}

void HangQuestion::forget_web_view() {
  webview_.reset();
  unresponsive_ = false;
  probing_ = false;
}

void HangQuestion::detach() {
  (void)hide();
  forget_web_view();
  hwnd_ = nullptr;
}

void HangQuestion::page_unresponsive() {
  // The probe tells when it is over.
  unresponsive_ = true;
  probe();
}

void HangQuestion::navigation_completed(bool success) {
  if (!success || !unresponsive_) return;
  unresponsive_ = false;
  report_(EngineEvent::page_responsive);
}

void HangQuestion::probe() {
  if (probing_ || !webview_) return;
  std::weak_ptr<HangQuestion> weak = weak_from_this();
  const unsigned generation = generation_;
  auto done = make_handler<wv2::ICoreWebView2ExecuteScriptCompletedHandler,
                           wv2::IID_ICoreWebView2ExecuteScriptCompletedHandler>(
      [weak, generation](HRESULT, LPCWSTR) {
        if (const auto self = weak.lock()) self->on_probe_answered(generation);
        return S_OK;
      });
  wv2::ICoreWebView2* webview = webview_.get();
  probing_ = SUCCEEDED(webview->lpVtbl->ExecuteScript(webview, L"0", done.get()));
}

void HangQuestion::on_probe_answered(unsigned generation) {
  if (generation != generation_) return;
  probing_ = false;
  if (!unresponsive_) return;
  unresponsive_ = false;
  report_(EngineEvent::page_responsive);
}

Status HangQuestion::show() {
  if (hwnd_ == nullptr) return fail("the window is gone");
  if (wanted_) return {};  // up already, or on its way
  wanted_ = true;
  // Put from the loop, so that its modal loop runs inside no caller.
  PostMessageW(hwnd_, question_message_, 0, 0);
  return {};
}

Status HangQuestion::hide() {
  wanted_ = false;
  if (dialog_ != nullptr) end_question(dialog_);
  return {};
}

bool HangQuestion::handle(UINT message) {
  if (message != question_message_) return false;
  put();
  return true;
}

void HangQuestion::put() {
  if (hwnd_ == nullptr || !wanted_) return;
  // The question runs a loop of its own, in which the window may be closed and let go.
  const std::shared_ptr<HangQuestion> self = shared_from_this();
  // Named as the window is: the program's title, or a popup's host.
  wchar_t title[256] = {};
  GetWindowTextW(hwnd_, title, 256);
  const std::optional<EngineEvent> answer =
      ask_hang_question(hwnd_, to_utf8(title), &dialog_, wanted_);
  wanted_ = false;
  if (answer && hwnd_ != nullptr && answered_) answered_(*answer);
}

}  // namespace shell::win32
