// What the player is told when a second launch could not hand its launch over: one line, in the
// player's language, on standard error and, where there is a display, in a small dialog (a launch
// that a browser made for a login link has nobody reading its standard error). The launcher loads
// the toolkit module for this only, when it happens.
#pragma once

namespace shell::gtk {

// Returns once the player has closed the dialog.
void tell_not_handed_over(const char* product_name);

}  // namespace shell::gtk
