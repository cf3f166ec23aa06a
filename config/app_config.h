// The program's one fixed configuration: its names, version, link scheme and the record the shell
// is built with. Nothing here changes while the program runs.
#pragma once

#include <array>
#include <string_view>

#include "shell/config.h"
#include "shell/error.h"

namespace kestrova {

inline constexpr std::string_view PRODUCT_NAME = "Kestrova Poker";
// Base name of the executable for packaging; nothing reads it at run time.
inline constexpr std::string_view EXECUTABLE_NAME = "KestrovaPoker";
inline constexpr std::string_view APP_VERSION = "1.0.2";
// Also the one link scheme, the start of the call-back prefix and the root of the instance names.
inline constexpr std::string_view APP_IDENTIFIER = "vod.iruvozirarovo.zazuv";
inline constexpr std::string_view PACKAGE_NAME = "kestrova-poker";

inline constexpr std::array<std::string_view, 1> LINK_SCHEMES{APP_IDENTIFIER};

// Embedded at build time as EMBEDDED_ASSETS (relative to this folder).
inline constexpr std::string_view FRONTEND_DIR = "../offline";

// Read by the packaging step only.
inline constexpr std::array<std::string_view, 4> BUNDLE_ICONS{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};

// Icon group resource of the executable; also the source of the default window icon.
inline constexpr int APP_ICON_ID = 32512;

// Assembles the record the shell is built with. Fails only when a constant above is malformed.
shell::Result<shell::AppConfig> build_app_config();

}  // namespace kestrova
