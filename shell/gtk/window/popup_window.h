// Popups: the windows the engine opens for an allowed new-window request (a payment provider's
// checkout, a card issuer's check). Each is a plain window around a web view related to its
// opener, with the program's popup rules on its main frame, the frame rule on its frames, the
// new-window rule on its own requests, no init script and no command channel; its title names the
// host it shows. It goes when the page or the player closes it. Its page process is watched as the
// main window's (page_process.h): it reports under an id of its own, and takes the recovery
// operations under it (the functions below).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/error.h"
#include "shell/platform.h"
#include "shell/window.h"

namespace shell::gtk {

class DesktopNotifications;

struct PopupRules {
  std::function<bool(std::string_view url, bool user_initiated)> on_navigation;  // may act
  std::function<NavigationOutcome(std::string_view url, bool user_initiated)> preview_navigation;
  std::function<bool(std::string_view url)> on_frame_navigation;
  std::function<NewWindowResponse(std::string_view url, const NewWindowFeatures&)> on_new_window;
  std::function<std::string(std::string_view url)> title;
  DesktopNotifications* notifications = nullptr;  // shows its pages' notifications; may be null
  // Each new popup's id and handler (PlatformWindow::popup_opened).
  std::function<PlatformPopup()> opened;
  // Raises a popup's engine event towards the front, from the loop (to popup_engine_event).
  std::function<void(WindowId, EngineEvent)> report;
  std::string error_page_url;   // the built-in error page, as the window has it
  std::string error_page_html;  // with its placeholders
};

// The answer to the engine's "create" signal of `opener`: the new-window rule decides, with the
// engine's word on whether the player asked; an allowed request gets a popup's web view, any other
// none, so that the page's window.open returns null.
GtkWidget* answer_new_window(const std::shared_ptr<const PopupRules>& rules, WebKitWebView* opener,
                             WebKitNavigationAction* action);

// The recovery seam of the open popups (platform.h), by the id each was given. Each fails, or does
// nothing, for an id that names no open popup.
bool is_open_popup(WindowId id);
// The address the popup shows, or the one its error page stands for.
Result<std::string> popup_current_url(WindowId id);
Status load_popup_url(WindowId id, const std::string& address);
Status end_popup_page_process(WindowId id);
// The error page offers the address again on a click only: a payment step is never sent twice.
Status show_popup_error_page(WindowId id, const std::string& failed_address);
Status show_popup_hang_question(WindowId id, bool shown);
void popup_engine_event(WindowId id, EngineEvent event);

}  // namespace shell::gtk
