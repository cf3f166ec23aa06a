// What the player is told when a second launch could not hand its launch over: one line, in the
// player's language, on standard error and in a message box (a launch a browser made for a login
// link has nobody reading standard error).
#pragma once

#include <string>

namespace shell::win32 {

// Returns once the player has closed the box.
void tell_not_handed_over(const std::string& product_name);

}  // namespace shell::win32
