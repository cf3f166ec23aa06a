// A popup's part in page recovery (platform.h): what the runtime says of its renderer, reported
// under the id the front gave the popup, and the operations the popup rule answers with: its
// address, a load, its error page (popup_error_page.h) and the hang question (hang_question.h).
// Found by that id while the popup is open; on the popup's thread only. It touches the popup's
// window only through messages it posts, and its web view only to load and read its address.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.h"
#include "shell/platform.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/local_pages.h"
#include "shell/win32/window/hang_question.h"
#include "shell/win32/window/popup_error_page.h"

namespace shell::win32 {

// The popup window's own messages, posted so that nothing runs inside the runtime's handler.
inline constexpr UINT WM_POPUP_ENGINE_EVENT = WM_APP + 0x181;
inline constexpr UINT WM_POPUP_HANG_QUESTION = WM_APP + 0x182;

class PopupPageWatch : public std::enable_shared_from_this<PopupPageWatch> {
 public:
  // The error page as the window has it (its address and its text with the placeholders).
  PopupPageWatch(PlatformPopup popup, std::string error_page_url, std::string error_page_html);
  ~PopupPageWatch();
  PopupPageWatch(const PopupPageWatch&) = delete;
  PopupPageWatch& operator=(const PopupPageWatch&) = delete;

  // The popup's window and web view, once it has them; let go of as the window goes.
  void attach(HWND window, wv2::ICoreWebView2* webview);
  void detach();

  HRESULT on_process_failed(wv2::ICoreWebView2ProcessFailedEventArgs* args);
  // The popup's window procedure hands every message here first: true when it was one of ours.
  bool handle(UINT message, WPARAM wparam);
  // NavigationStarting: true for the load of our own error page, which no rule judges (the popup
  // rule keeps pages from the built-in host). Otherwise the rule decides, and a navigation it lets
  // go takes the error page away.
  bool is_own_error_page(std::string_view uri);
  void navigation_allowed();
  void navigation_completed(bool success);

  // The address the popup shows: the one the error page stands for while it shows.
  std::string shown(std::string source) const;
  FilledPage filled_error_page() const;

  Result<std::string> current_url() const;
  Status load_url(const std::string& address);
  Status show_error_page(const std::string& failed_address);
  Status show_hang_question();
  Status hide_hang_question();

 private:
  void report(EngineEvent event) const;

  PlatformPopup popup_;
  HWND hwnd_ = nullptr;
  ComPtr<wv2::ICoreWebView2> webview_;
  std::shared_ptr<HangQuestion> hang_question_;
  PopupErrorPage error_page_;
};

// The open popup that the front gave that id, or null.
PopupPageWatch* find_popup_page(WindowId id);

}  // namespace shell::win32
