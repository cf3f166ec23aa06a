/*
 * Watches one popup's page for renderer trouble and answers the popup rule's recovery requests.
 * Each watch built with a nonzero popup id sits in a registry under that id until destroyed, so
 * find_popup_page can reach it. attach stores the window and web view and makes the hang question
 * once; its callbacks hold only weak references. Renderer failures become engine events posted to
 * the window and delivered by handle() to the popup's handler. The watch must be owned by a
 * shared_ptr before attach, or weak_from_this is empty and the question's callbacks do nothing.
 */
#include "shell/win32/window/popup_page_watch.h"

#include <map>
#include <utility>

#include "shell/win32/text.h"
#include "shell/win32/window/renderer_events.h"
#include "shell/win32/window/web_view_messages.h"

namespace shell::win32 {
namespace {

std::map<WindowId, PopupPageWatch*>& open_popup_pages() {
  // Built on first use; id 0 is never entered.
  static std::map<WindowId, PopupPageWatch*> pages;
  return pages;
}

}  // namespace

PopupPageWatch* find_popup_page(WindowId id) {
  const auto found = open_popup_pages().find(id);
  return found == open_popup_pages().end() ? nullptr : found->second;
}

PopupPageWatch::PopupPageWatch(PlatformPopup popup, std::string error_page_url,
                               std::string error_page_html)
    : popup_(std::move(popup)), error_page_(std::move(error_page_url), std::move(error_page_html)) {
  if (popup_.id != 0) open_popup_pages().emplace(popup_.id, this);
}

PopupPageWatch::~PopupPageWatch() {
  if (hang_question_) hang_question_->detach();
  if (popup_.id != 0) open_popup_pages().erase(popup_.id);
}

void PopupPageWatch::attach(HWND window, wv2::ICoreWebView2* webview) {
  hwnd_ = window;
  webview_ = ComPtr<wv2::ICoreWebView2>::retain(webview);
  // Made only on the first attach, so a later attach reuses the same question with the new window
  // and web view.
  if (!hang_question_) {
    std::weak_ptr<PopupPageWatch> weak = weak_from_this();
    hang_question_ = std::make_shared<HangQuestion>(
        WM_POPUP_HANG_QUESTION,
        [weak](EngineEvent event) {
          if (const auto watch = weak.lock()) watch->report(event);
        },
        [weak](EngineEvent answer) {
          const auto watch = weak.lock();
          if (watch && watch->popup_.on_engine_event) watch->popup_.on_engine_event(answer);
        });
  }
  hang_question_->attach(window, webview);
}

void PopupPageWatch::detach() {
  if (hang_question_) hang_question_->detach();
  webview_.reset();
  hwnd_ = nullptr;
}

HRESULT PopupPageWatch::on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args) {
  // The browser process going closes the popups with the main window's engine.
  const std::optional<EngineEvent> event = engine_event_of(args);
  // Before attach there is no question, so failures are dropped until the watch has a window to
  // post to.
  if (!event || *event == EngineEvent::engine_gone || !hang_question_) return S_OK;
  // An unresponsive page is reported before the question is told; a gone page is told to the
  // question first, then reported.
  if (*event == EngineEvent::page_unresponsive) {
    report(*event);
    hang_question_->page_unresponsive();
  } else {
    hang_question_->page_gone();
    report(*event);
  }
  return S_OK;
}

bool PopupPageWatch::handle(UINT message, WPARAM wparam) {
  if (hang_question_ && hang_question_->handle(message)) return true;
  if (message != WM_POPUP_ENGINE_EVENT) return false;
  if (popup_.on_engine_event) {
    // The rule may close nothing here, but a question's loop could: kept until it returns.
    const std::shared_ptr<PopupPageWatch> self = shared_from_this();
    // wparam carries the event that report() posted.
    popup_.on_engine_event(static_cast<EngineEvent>(wparam));
  }
  return true;
}

bool PopupPageWatch::is_own_error_page(std::string_view uri) {
  return error_page_.is_own_load(uri);
}

void PopupPageWatch::navigation_allowed() {
  error_page_.navigation_allowed();
}

void PopupPageWatch::navigation_completed(bool success) {
  if (hang_question_) hang_question_->navigation_completed(success);
}

std::string PopupPageWatch::shown(std::string source) const {
  return error_page_.shown(std::move(source));
}

FilledPage PopupPageWatch::filled_error_page() const {
  return error_page_.filled();
}

Result<std::string> PopupPageWatch::current_url() const {
  if (!webview_) return fail("the popup has no web view");
  // shown() turns the error page's address back into the address it stands for.
  return shown(read_string(webview_.get(), &wv2::ICoreWebView2Vtbl::get_Source));
}

Status PopupPageWatch::load_url(const std::string& address) {
  if (!webview_) return fail("the popup has no web view");
  const HRESULT hr = webview_.get()->lpVtbl->Navigate(webview_.get(), to_wide(address).c_str());
  if (FAILED(hr)) return std::unexpected(error_from_hresult("Navigate", hr));
  return {};
}

Status PopupPageWatch::show_error_page(const std::string& failed_address) {
  if (!error_page_.available()) return fail("the popup has no error page");
  if (!webview_) return fail("the popup has no web view");
  // The failed address is recorded before the load, so the error page's navigation is recognised
  // as our own.
  error_page_.fill(failed_address);
  return load_url(error_page_.url());
}

Status PopupPageWatch::show_hang_question() {
  if (!hang_question_) return fail("the popup is gone");
  return hang_question_->show();
}

Status PopupPageWatch::hide_hang_question() {
  // With no question there is nothing to hide, so this succeeds, unlike show.
  if (!hang_question_) return {};
  return hang_question_->hide();
}

void PopupPageWatch::report(EngineEvent event) const {
  // Posted, not called, so the handler runs later from the window's message loop; nothing is sent
  // before attach or after detach.
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_POPUP_ENGINE_EVENT, static_cast<WPARAM>(event), 0);
}

}  // namespace shell::win32
