// The main frame's filter, as the web-process extension applies it: a web document is stopped
// unless one shown host's filter matches it.
#include "shell/gtk/web_process/main_frame_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace shell::gtk {
namespace {

const std::array<WebHost, 3> SHOWN{WebHost{"https", "www.kestrovapoker.com"},
                                   WebHost{"https", "kestrovapoker.com"},
                                   WebHost{"https", "kestrova.localhost", true}};

std::vector<std::string> filters_of(std::span<const WebHost> shown) {
  std::vector<std::string> filters;
  for (const WebHost& host : shown) filters.push_back(shown_host_url_filter(host));
  return filters;
}

bool blocked(const std::string& address) {
  return main_frame_request_stopped(address, filters_of(SHOWN));
}

struct FilterCase {
  const char* address;  // as the engine serialises it
  bool blocked;
};

class MainFrameFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(MainFrameFilter, LetsOnlyShownHostsThrough) {
  EXPECT_EQ(blocked(GetParam().address), GetParam().blocked) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MainFrameFilter,
    testing::Values(
        FilterCase{"https://www.kestrovapoker.com/play?x=1", false},
        FilterCase{"https://kestrovapoker.com:8443/lobby", false},
        FilterCase{"https://player:secret@kestrovapoker.com/", false},
        FilterCase{"https://kestrovapoker.com?q", false},
        FilterCase{"https://kestrovapoker.com#f", false},
        FilterCase{"https://a:b@kestrovapoker.com:8443/", false},
        FilterCase{"https://kestrova.localhost/index.html", false},
        FilterCase{"HTTPS://WWW.KESTROVAPOKER.COM/", false},
        // A host listed on its default port only: another port or scheme is someone else's.
        FilterCase{"https://kestrova.localhost:8003/", true},
        FilterCase{"http://kestrova.localhost/", true},
        // The wrong scheme for a listed host, a longer or shorter name, a name in the user
        // information or the path: someone else's.
        FilterCase{"http://www.kestrovapoker.com/", true},
        FilterCase{"https://www.kestrovapoker.com./", true},
        FilterCase{"https://www.kestrovapoker.com.evil.example/", true},
        FilterCase{"https://wwwxkestrovapoker.com/", true},
        FilterCase{"https://beta.kestrovapoker.com/", true},
        FilterCase{"https://kestrovapoker.com@evil.example/", true},
        FilterCase{"https://a:b@kestrovapoker.com@evil.example/", true},
        // Only digits follow a port's colon: with anything else the listed name is user
        // information and the host is the one after the "@".
        FilterCase{"https://www.kestrovapoker.com:x@evil.example/", true},
        FilterCase{"https://www.kestrovapoker.com:443@evil.example/", true},
        FilterCase{"https://www.kestrovapoker.com:@evil.example/", true},
        FilterCase{"https://www.kestrovapoker.com:443:1/", true},
        // What ends the authority never belongs to user information.
        FilterCase{"https://evil.example?@kestrovapoker.com/", true},
        FilterCase{"https://evil.example#@kestrovapoker.com/", true},
        FilterCase{"https://evil.example/https://kestrovapoker.com/", true},
        FilterCase{"https://evil.example/?u=https://kestrovapoker.com/", true},
        // Nothing but web documents: the engine cannot load the others over the network.
        FilterCase{"mailto:someone@kestrovapoker.com", false},
        FilterCase{"data:text/html,x", false},
        FilterCase{"kestrova://localhost/index.html", false}));

TEST(MainFrameRules, EscapeWhatTheFilterLanguageReads) {
  EXPECT_EQ(shown_host_url_filter({"https", "a.b"}), R"(^https://([^/?#@]*@)?a\.b(:[0-9]+)?[/?#])");
  EXPECT_EQ(shown_host_url_filter({"http", "[::1]", true}), R"(^http://([^/?#@]*@)?\[::1\][/?#])");
}

TEST(MainFrameRules, WithoutAShownHostOrWithABrokenFilterNothingWebGoesThrough) {
  EXPECT_TRUE(main_frame_request_stopped("https://www.kestrovapoker.com/", {}));
  const std::array<std::string, 1> broken{"^https://(www\\.kestrovapoker\\.com"};
  EXPECT_TRUE(main_frame_request_stopped("https://www.kestrovapoker.com/", broken));
  EXPECT_FALSE(main_frame_request_stopped("kestrova://localhost/index.html", {}));
}

}  // namespace
}  // namespace shell::gtk
