#include "shell/win32/window/popup_page_watch.h"

#include <map>
#include <utility>

#include "shell/error_page.h"
#include "shell/win32/engine/engine_dialogs.h"
#include "shell/win32/text.h"
#include "shell/win32/window/renderer_events.h"
#include "shell/win32/window/web_view_messages.h"

namespace shell::win32 {
namespace {

std::map<WindowId, PopupPageWatch*>& open_popup_pages() {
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
    : popup_(std::move(popup)),
      error_page_url_(std::move(error_page_url)),
      error_page_html_(std::move(error_page_html)) {
  if (popup_.id != 0) open_popup_pages().emplace(popup_.id, this);
}

PopupPageWatch::~PopupPageWatch() {
  if (popup_.id != 0) open_popup_pages().erase(popup_.id);
}

void PopupPageWatch::attach(HWND window, wv2::ICoreWebView2* webview) {
  hwnd_ = window;
  webview_ = ComPtr<wv2::ICoreWebView2>::retain(webview);
}

void PopupPageWatch::detach() {
  hide_hang_question();
  webview_.reset();
  hwnd_ = nullptr;
}

HRESULT PopupPageWatch::on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args) {
  // The browser process going closes the popups with the main window's engine.
  const std::optional<EngineEvent> event = engine_event_of(args);
  if (!event || *event == EngineEvent::engine_gone) return S_OK;
  unresponsive_ = *event == EngineEvent::page_unresponsive;
  report(*event);
  // The probe tells when it is over.
  if (unresponsive_) probe_responsiveness();
  return S_OK;
}

bool PopupPageWatch::handle(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_POPUP_ENGINE_EVENT:
      if (popup_.on_engine_event) {
        // The rule may close nothing here, but a question's loop could: kept until it returns.
        const std::shared_ptr<PopupPageWatch> self = shared_from_this();
        popup_.on_engine_event(static_cast<EngineEvent>(wparam));
      }
      return true;
    case WM_POPUP_HANG_QUESTION:
      put_hang_question();
      return true;
    default:
      return false;
  }
}

bool PopupPageWatch::is_own_error_page(std::string_view uri) {
  if (!error_load_pending_ || uri != error_page_url_) return false;
  error_load_pending_ = false;
  return true;
}

void PopupPageWatch::navigation_allowed() {
  error_load_pending_ = false;
  error_for_.reset();
}

void PopupPageWatch::navigation_completed(bool success) {
  // A page that has loaded answers again.
  if (success && unresponsive_) {
    unresponsive_ = false;
    report(EngineEvent::page_responsive);
  }
}

std::string PopupPageWatch::shown(std::string source) const {
  return error_for_ ? *error_for_ : std::move(source);
}

FilledPage PopupPageWatch::filled_error_page() const {
  if (!error_for_) return {};
  return {error_page_url_, error_text_};
}

Result<std::string> PopupPageWatch::current_url() const {
  if (!webview_) return fail("the popup has no web view");
  return shown(read_string(webview_.get(), &wv2::ICoreWebView2Vtbl::get_Source));
}

Status PopupPageWatch::load_url(const std::string& address) {
  if (!webview_) return fail("the popup has no web view");
  const HRESULT hr = webview_.get()->lpVtbl->Navigate(webview_.get(), to_wide(address).c_str());
  if (FAILED(hr)) return std::unexpected(error_from_hresult("Navigate", hr));
  return {};
}

Status PopupPageWatch::show_error_page(const std::string& failed_address) {
  if (error_page_url_.empty()) return fail("the popup has no error page");
  if (!webview_) return fail("the popup has no web view");
  // Never by itself: the payment step the address stands for is sent again on a click only.
  error_text_ = fill_error_page(error_page_html_, failed_address, ErrorPageRetry::on_click_only);
  error_for_ = failed_address;
  error_load_pending_ = true;
  return load_url(error_page_url_);
}

Status PopupPageWatch::show_hang_question() {
  if (hwnd_ == nullptr) return fail("the popup is gone");
  if (hang_question_wanted_) return {};  // up already, or on its way
  hang_question_wanted_ = true;
  // Put from the loop, so that its modal loop runs inside no caller.
  PostMessageW(hwnd_, WM_POPUP_HANG_QUESTION, 0, 0);
  return {};
}

Status PopupPageWatch::hide_hang_question() {
  hang_question_wanted_ = false;
  if (hang_dialog_ != nullptr) end_question(hang_dialog_);
  return {};
}

void PopupPageWatch::report(EngineEvent event) const {
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_POPUP_ENGINE_EVENT, static_cast<WPARAM>(event), 0);
}

void PopupPageWatch::probe_responsiveness() {
  if (probing_ || !webview_) return;
  std::weak_ptr<PopupPageWatch> weak = weak_from_this();
  auto done =
      make_handler<wv2::ICoreWebView2ExecuteScriptCompletedHandler,
                   wv2::IID_ICoreWebView2ExecuteScriptCompletedHandler>([weak](HRESULT, LPCWSTR) {
        const auto watch = weak.lock();
        if (!watch) return S_OK;
        watch->probing_ = false;
        if (watch->unresponsive_) {
          watch->unresponsive_ = false;
          watch->report(EngineEvent::page_responsive);
        }
        return S_OK;
      });
  wv2::ICoreWebView2* webview = webview_.get();
  probing_ = SUCCEEDED(webview->lpVtbl->ExecuteScript(webview, L"0", done.get()));
}

void PopupPageWatch::put_hang_question() {
  if (hwnd_ == nullptr || !hang_question_wanted_) return;
  // The question runs a loop of its own, in which the popup may be closed and let go.
  const std::shared_ptr<PopupPageWatch> self = shared_from_this();
  // Named as the popup is: by the host it shows.
  wchar_t title[256] = {};
  GetWindowTextW(hwnd_, title, 256);
  const std::optional<EngineEvent> answer =
      ask_hang_question(hwnd_, to_utf8(title), &hang_dialog_, hang_question_wanted_);
  hang_question_wanted_ = false;
  if (answer && hwnd_ != nullptr && popup_.on_engine_event) popup_.on_engine_event(*answer);
}

}  // namespace shell::win32
