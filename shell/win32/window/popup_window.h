// Windows a page opens (window.open, a link with a target) once the new-window rule allowed them:
// a top-level window of ours, owned by the main window, whose web view the host makes and hands
// to the engine as the new window. Its navigations thus meet the popup rule (its frames the main
// window's frame rule), and its title is the host's to set: it always names the host of the page
// shown, since there is no address bar. No init script and no page call reach a popup. A popup
// whose page calls window.close() closes (a payment or card check that is done).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"
#include "shell/platform.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/window/window_icons.h"
#include "shell/window.h"

namespace shell::win32 {

// What a page's new-window request asks for.
struct NewWindowRequest {
  std::string uri;
  NewWindowFeatures features;
};
NewWindowRequest read_new_window_request(wv2::ICoreWebView2NewWindowRequestedEventArgs* args);

struct PopupRules {
  // Every page's new-window request, the popups' own included.
  std::function<NewWindowResponse(std::string_view url, const NewWindowFeatures&)> on_new_window;
  // A popup's main frame navigates.
  std::function<bool(std::string_view url, bool user_initiated)> on_navigation;
  // The frames inside a popup's pages: the main window's frame rule.
  std::function<bool(std::string_view url)> on_frame_navigation;
  std::function<std::string(std::string_view url)> title;
  // The permission requests of its pages: the main window's rule.
  std::function<PermissionDecision(std::string_view url, PermissionKind)> on_permission_request;
  std::span<const EmbeddedAsset> assets;
  WindowIconSource icons;       // the main window's
  bool dark_title_bar = false;  // as the main window's
  // The main window's background: the popup's window and its web view show it before the first
  // paint of every page, so that a dark page never flashes white.
  std::optional<Rgba> background;
  // A popup could not be made on the opener's environment, even after its tries.
  std::function<void()> not_made;
  // Each new popup's id and engine-event handler, and the error page it may show in place of its
  // page (popup_page_watch.h).
  std::function<PlatformPopup()> opened;
  std::string error_page_url;
  std::string error_page_html;
};

class PopupWindow;

// The popups of one main window.
class Popups : public std::enable_shared_from_this<Popups> {
 public:
  Popups(HWND owner, ComPtr<wv2::ICoreWebView2Environment> environment, PopupRules rules);
  ~Popups();
  Popups(const Popups&) = delete;
  Popups& operator=(const Popups&) = delete;

  // A page of the main window or of a popup asks for a new window: denied, or answered (through
  // the request's deferral) with a popup of ours.
  HRESULT on_new_window_requested(wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
  void forget(const PopupWindow* popup);
  void close_all();

 private:
  HWND owner_;
  ComPtr<wv2::ICoreWebView2Environment> environment_;
  PopupRules rules_;
  std::vector<std::shared_ptr<PopupWindow>> open_;
};

}  // namespace shell::win32
