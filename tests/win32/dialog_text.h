// Reading what a message box says, for tests that close the dialogs they provoke.
#pragma once

#include <windows.h>

#include <string>

namespace kestrova_test {

// The text of every child control of the dialog, each followed by a line feed.
std::string text_of_dialog(HWND dialog);

}  // namespace kestrova_test
