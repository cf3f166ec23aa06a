// The runtime's context menu (ICoreWebView2_11): the player right-clicks the page (or the last
// popup's) on a target, ContextMenuRequested is raised with the runtime's own items, and what the
// runtime then shows is recorded once the host has answered:
//   context-menu-shown TARGET NAME,NAME,...   the items left, by name, submenus as NAME[...]
//   context-menu-handled TARGET               the host showed none (Handled)
// Targets and their items, by the names users report (Microsoft publishes no list): page, image,
// link, editable. "other" is a separator.
#pragma once

#include <string>

namespace standin {

void page_opens_context_menu(bool popup, const std::string& target);

}  // namespace standin
