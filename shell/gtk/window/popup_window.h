// Popups: the windows the engine opens for an allowed new-window request (a payment provider's
// checkout, a card issuer's check). Each is a plain window around a web view related to its
// opener, with the program's popup rules on its main frame, the frame rule on its frames, the
// new-window rule on its own requests, no init script and no command channel; its title names the
// host it shows. It goes when the page or the player closes it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
};

// The answer to the engine's "create" signal of `opener`: the new-window rule decides, with the
// engine's word on whether the player asked; an allowed request gets a popup's web view, any other
// none, so that the page's window.open returns null.
GtkWidget* answer_new_window(const std::shared_ptr<const PopupRules>& rules, WebKitWebView* opener,
                             WebKitNavigationAction* action);

}  // namespace shell::gtk
