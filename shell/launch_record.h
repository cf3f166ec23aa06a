// The bytes a second launch hands to the running instance: the working directory, then for each
// argument a NUL and the argument, all UTF-8. Both backends speak it (on Windows as one message
// on the instance's pipe, on Linux on its socket), so one process can hand over to the other's
// peer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace shell {

// The exit status of a second launch whose launch the running instance did not take (it did not
// respond, refused it or could not be reached): the player has been told, and may try again.
// EX_TEMPFAIL's number, on both platforms.
inline constexpr int LAUNCH_NOT_HANDED_OVER_STATUS = 75;

// The largest record a running instance reads; anything longer is ignored as a whole.
inline constexpr std::size_t MAX_LAUNCH_RECORD_BYTES = std::size_t{1} << 20;

// The record's bytes hold the working directory and the arguments only: a peer built before the
// activation token existed must read the same record, so a backend hands the token over beside
// these bytes (on Linux: shell/gtk/single_instance/launch_socket.h).
std::string encode_launch_record(const LaunchRecord& record);

// Splits at every separator: the first field is the working directory, the rest the arguments.
LaunchRecord split_launch_record(std::string_view bytes, char separator);

// The NUL-separated form; nothing when it is larger than MAX_LAUNCH_RECORD_BYTES.
std::optional<LaunchRecord> decode_launch_record(std::string_view bytes);

// An activation token is opaque to us, but it goes into a window-system request: it must be
// 1 to MAX_ACTIVATION_TOKEN_BYTES bytes of printable ASCII without spaces.
inline constexpr std::size_t MAX_ACTIVATION_TOKEN_BYTES = 4096;
bool is_valid_activation_token(std::string_view token);

}  // namespace shell
