// Grants of host commands to pages: none. The site and the start page talk to the host only by
// navigating; links travel from host to page through evaluated scripts.
#pragma once

#include <span>

#include "shell/capabilities.h"

namespace kestrova {

inline constexpr std::span<const shell::Capability> PAGE_CAPABILITIES{};

}  // namespace kestrova
