// Reading what a message box says, for tests that close the dialogs they provoke.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrova_test {

// The text of every child control of the dialog, each followed by a line feed.
std::string text_of_dialog(HWND dialog);

// The visible dialog boxes (#32770) of a process, message boxes among them.
std::vector<HWND> dialogs_of(DWORD process_id);

// The first dialog box the process shows within the deadline: its title and text (see above),
// once it has been closed as the player closes a message box (OK, or Escape). Nothing when the
// process shows none in time, or ends first.
struct ClosedDialog {
  std::string title;
  std::string text;
};
std::optional<ClosedDialog> close_dialog_of(HANDLE process, DWORD process_id,
                                            std::chrono::milliseconds deadline);

}  // namespace kestrova_test
