// The bytes of a hand-over on the instance socket: the launch record, and beside it (never in
// it) the activation token the desktop gave the second launch. The token rides as a pipe passed
// with the record's first byte: a running instance that reads the record with plain reads never
// sees it (the kernel closes descriptors nobody takes), and a record sent without one reads as
// before. Plain POSIX: the launcher uses it before any toolkit library is loaded.
#pragma once

#include <string>
#include <string_view>

namespace shell::gtk {

// Writes the whole record, the token (when there is one) beside it, then ends the sending half.
bool write_launch(int fd, std::string_view record, std::string_view token);

enum class LaunchRead { more_to_come, finished, failed };

// Reads what the socket holds now (non-blocking) into `record` and `token`: finished once the
// sender has ended its half. A token that is not a valid activation token is dropped; the record
// stays. Records over MAX_LAUNCH_RECORD_BYTES fail.
LaunchRead read_launch(int fd, std::string& record, std::string& token);

// The token the desktop gave this process: XDG_ACTIVATION_TOKEN (Wayland), else
// DESKTOP_STARTUP_ID (X11); empty when neither holds a valid one.
std::string activation_token_from_environment();

}  // namespace shell::gtk
