// The main frame's content-blocking filters, read the way the engine reads them: a web address is
// blocked unless one shown host's filter matches it (case-insensitive, as the engine's default).
#include "shell/gtk/window/main_frame_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <string>

namespace shell::gtk {
namespace {

const std::array<WebHost, 3> SHOWN{WebHost{"https", "www.kestrovapoker.com"},
                                   WebHost{"https", "kestrovapoker.com"},
                                   WebHost{"https", "kestrova.localhost", true}};

bool blocked(const std::string& address) {
  const auto matches = [&](const std::string& filter) {
    return std::regex_search(address,
                             std::regex(filter, std::regex::ECMAScript | std::regex::icase));
  };
  if (!matches("^https?:")) return false;
  return std::ranges::none_of(
      SHOWN, [&](const WebHost& host) { return matches(shown_host_url_filter(host)); });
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

TEST(MainFrameRules, BlockFirstThenLetEachShownHostThrough) {
  const std::string rules = main_frame_rules_json(SHOWN);
  const std::size_t block = rules.find(R"("type":"block")");
  ASSERT_NE(block, std::string::npos);
  std::size_t from = block;
  for (const WebHost& host : SHOWN) {
    // The filter appears as a JSON string: each backslash doubled.
    std::string quoted;
    for (const char c : shown_host_url_filter(host))
      quoted += c == '\\' ? std::string(2, c) : std::string(1, c);
    from = rules.find(quoted, from);
    ASSERT_NE(from, std::string::npos) << quoted;
  }
  EXPECT_EQ(std::ranges::count(rules, '{'), std::ranges::count(rules, '}'));
  EXPECT_NE(rules.find(R"("load-context":["top-frame"])"), std::string::npos);
  EXPECT_EQ(main_frame_rules_json({}).find("ignore-previous-rules"), std::string::npos);
}

}  // namespace
}  // namespace shell::gtk
