// The bytes a second launch hands to the running instance: the working directory, then for each
// argument a NUL and the argument, all UTF-8 (the same record as the Windows copy-data form).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace shell::gtk {

// The largest record the running instance reads; anything longer is ignored as a whole.
inline constexpr std::size_t MAX_LAUNCH_RECORD_BYTES = std::size_t{1} << 20;

std::string encode_launch_record(const LaunchRecord& record);

// Splits a received record; nothing when it is larger than MAX_LAUNCH_RECORD_BYTES.
std::optional<LaunchRecord> decode_launch_record(std::string_view bytes);

}  // namespace shell::gtk
