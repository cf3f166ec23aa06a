// Where the shell serves built-in pages: a custom scheme where the engine allows one (WebKitGTK),
// otherwise a reserved host over https (WebView2 resource interception).
#pragma once

#include <string>
#include <string_view>

#include "shell/url/url.h"

namespace shell {

inline constexpr std::string_view LOCAL_PAGE_SCHEME = "kestrova";
inline constexpr std::string_view LOCAL_PAGE_HOST = "kestrova.localhost";

// A scheme and a host, on the scheme's default port and without user information.
struct LocalPageOrigin {
  std::string_view scheme;
  std::string_view host;
};

// The custom scheme answers at one authority; the reserved host is intercepted over https on the
// default port only.
inline constexpr LocalPageOrigin CUSTOM_SCHEME_ORIGIN{LOCAL_PAGE_SCHEME, "localhost"};
inline constexpr LocalPageOrigin RESERVED_HOST_ORIGIN{"https", LOCAL_PAGE_HOST};

// The one origin at which this build's backend answers built-in pages itself.
#if defined(_WIN32)
inline constexpr LocalPageOrigin LOCAL_PAGE_ORIGIN = RESERVED_HOST_ORIGIN;
#else
inline constexpr LocalPageOrigin LOCAL_PAGE_ORIGIN = CUSTOM_SCHEME_ORIGIN;
#endif

// The address of a built-in page (a path such as "index.html") at an origin.
std::string local_page_address(LocalPageOrigin origin, std::string_view path);

// The address is at exactly that origin: same scheme and host, default port, no user information.
bool is_at_origin(const Url& url, LocalPageOrigin origin);

// The address names the built-in pages' scheme, or their host over any scheme and port. Only the
// served origin is answered by the shell: any other address at that host goes to the network,
// where every *.localhost name is the loopback interface, that is, any local user's server.
bool names_local_page(const Url& url);

}  // namespace shell
