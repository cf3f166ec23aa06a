// Where the shell serves built-in pages: a custom scheme where the engine allows one (WebKitGTK),
// otherwise a reserved host over https (WebView2 resource interception).
#pragma once

#include <string_view>

namespace shell {

inline constexpr std::string_view LOCAL_PAGE_SCHEME = "kestrova";
inline constexpr std::string_view LOCAL_PAGE_HOST = "kestrova.localhost";

}  // namespace shell
