// The origin a page call is judged by, from the calling document's own address.
#include "shell/page_call_origin.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

struct OriginCase {
  const char* frame_address;
  const char* origin;
  bool from_local_page;
  LocalPageOrigin local_page = CUSTOM_SCHEME_ORIGIN;  // Linux's; Windows' is the reserved host
};

class PageCallOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(PageCallOrigin, IsTheFramesOwn) {
  const CallOrigin got = page_call_origin(GetParam().frame_address, GetParam().local_page);
  EXPECT_EQ(got.origin, GetParam().origin) << GetParam().frame_address;
  EXPECT_EQ(got.from_local_page, GetParam().from_local_page) << GetParam().frame_address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PageCallOrigin,
    testing::Values(
        OriginCase{"https://www.kestrovapoker.com/play?x=1#y", "https://www.kestrovapoker.com",
                   false},
        // A port is part of the origin; user information is not.
        OriginCase{"https://www.example-other.test:8443/frame",
                   "https://www.example-other.test:8443", false},
        OriginCase{"https://player:pw@www.kestrovapoker.com/", "https://www.kestrovapoker.com",
                   false},
        OriginCase{"kestrova://localhost/index.html", "kestrova://localhost", true},
        // The built-in pages' scheme answers at one authority only.
        OriginCase{"kestrova://other/index.html", "kestrova://other", false},
        OriginCase{"kestrova://localhost:1/index.html", "kestrova://localhost:1", false},
        // No host a grant could name (also: no address while the main frame is between pages).
        OriginCase{"about:blank", "null", false}, OriginCase{"data:text/html,x", "null", false},
        OriginCase{"file:///etc/passwd", "null", false},
        OriginCase{"blob:https://www.kestrovapoker.com/1-2", "null", false},
        OriginCase{"", "null", false},
        // Windows serves the built-in pages at the reserved host, over https on its default port.
        OriginCase{"https://kestrova.localhost/index.html", "https://kestrova.localhost", true,
                   RESERVED_HOST_ORIGIN},
        OriginCase{"https://kestrova.localhost:8443/", "https://kestrova.localhost:8443", false,
                   RESERVED_HOST_ORIGIN},
        OriginCase{"http://kestrova.localhost/", "http://kestrova.localhost", false,
                   RESERVED_HOST_ORIGIN},
        OriginCase{"kestrova://localhost/index.html", "kestrova://localhost", false,
                   RESERVED_HOST_ORIGIN}));

}  // namespace
}  // namespace shell
