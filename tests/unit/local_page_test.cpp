// Which addresses are the built-in pages' own: exactly the origin a backend serves them from, for
// either backend's origin; and which addresses merely name their scheme or host.
#include <gtest/gtest.h>

#include <string_view>

#include "shell/local_page.h"
#include "shell/url/url.h"

namespace {

struct OriginCase {
  std::string_view address;
  bool at_custom_scheme_origin;
  bool at_reserved_host_origin;
  bool names_local_page;
};

void PrintTo(const OriginCase& row, std::ostream* out) {
  *out << '"' << row.address << '"';
}

class LocalPageOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(LocalPageOrigin, ExactOriginOnly) {
  const auto url = shell::Url::parse(GetParam().address);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(shell::is_at_origin(*url, shell::CUSTOM_SCHEME_ORIGIN),
            GetParam().at_custom_scheme_origin);
  EXPECT_EQ(shell::is_at_origin(*url, shell::RESERVED_HOST_ORIGIN),
            GetParam().at_reserved_host_origin);
  EXPECT_EQ(shell::names_local_page(*url), GetParam().names_local_page);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Addresses, LocalPageOrigin, testing::Values(
    OriginCase{"kestrova://localhost/index.html", true, false, true},
    OriginCase{"KESTROVA://localhost/x?y#z", true, false, true},
    OriginCase{"kestrova://LocalHost/x", false, false, true},
    OriginCase{"kestrova://localhost:1/index.html", false, false, true},
    OriginCase{"kestrova://a:b@localhost/index.html", false, false, true},
    OriginCase{"kestrova://kestrova.localhost/", false, false, true},
    OriginCase{"kestrova:index.html", false, false, true},
    OriginCase{"https://kestrova.localhost/index.html", false, true, true},
    OriginCase{"https://kestrova.localhost:443/", false, true, true},
    OriginCase{"https://kestrova.localhost:8443/", false, false, true},
    OriginCase{"https://user@kestrova.localhost/", false, false, true},
    OriginCase{"http://kestrova.localhost/", false, false, true},
    OriginCase{"http://kestrova.localhost:8003/", false, false, true},
    OriginCase{"https://kestrova.localhost./", false, false, true},
    OriginCase{"wss://kestrova.localhost/", false, false, true},
    OriginCase{"https://x.kestrova.localhost/", false, false, false},
    OriginCase{"https://localhost/", false, false, false},
    OriginCase{"https://kestrova.localhost.evil.example/", false, false, false},
    OriginCase{"about:blank", false, false, false}));
// clang-format on

}  // namespace
