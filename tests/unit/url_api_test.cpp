// What the program reads of a parsed URL (scheme, host text, whole text) for the addresses it
// meets, and the outcomes of bad input. The web-platform-tests data covers the standard itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/url/idna.h"
#include "shell/url/url.h"

namespace {

using shell::Url;

struct Expected {
  const char* name;
  std::string input;
  const char* href;
  const char* scheme;
  bool has_host;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
};

// googletest calls this overload when it prints a parameter, so listings and failures show the
// case name and not the raw input bytes; it is reached only through lookup by argument type, hence
// [[maybe_unused]].
[[maybe_unused]] void PrintTo(const Expected& e, std::ostream* os) {
  *os << e.name;
}

class UrlProductAddresses : public testing::TestWithParam<Expected> {};

TEST_P(UrlProductAddresses, ComponentsAreViewsOfTheSerialisation) {
  const Expected& e = GetParam();
  const auto url = Url::parse(e.input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), e.href);
  EXPECT_EQ(url->scheme(), e.scheme);
  // protocol is the scheme with a colon appended, e.g. "https" gives "https:".
  EXPECT_EQ(url->protocol(), std::string(e.scheme) + ":");
  EXPECT_EQ(url->has_host(), e.has_host);
  EXPECT_EQ(url->hostname(), e.hostname);
  EXPECT_EQ(url->port(), e.port);
  EXPECT_EQ(url->pathname(), e.pathname);
  EXPECT_EQ(url->search(), e.search);
  EXPECT_EQ(url->hash(), e.hash);
}

// Worked cases: "0x7f.1" reads the first part as hex 127 and lets the last number fill the
// remaining three bytes, giving 127.0.0.1. Port 443 is dropped only because it is the default for
// https, while 8080 on http stays. For a non-special scheme only the scheme is lower-cased and the
// host keeps its case. Text before '@' is credentials, so the host is what follows it. "?#" stays
// in href while search and hash read as empty.
std::vector<Expected> addresses() {
  return {
      {"site_play", "https://www.kestrovapoker.com/play?utm_source=windows_app",
       "https://www.kestrovapoker.com/play?utm_source=windows_app", "https", true,
       "www.kestrovapoker.com", "", "/play", "?utm_source=windows_app", ""},
      {"host_lower_cased_trailing_dot_kept", "HTTPS://WWW.KestrovaPoker.COM./",
       "https://www.kestrovapoker.com./", "https", true, "www.kestrovapoker.com.", "", "/", "", ""},
      {"lookalike_suffix_is_another_host", "https://www.kestrovapoker.com.evil.example/",
       "https://www.kestrovapoker.com.evil.example/", "https", true,
       "www.kestrovapoker.com.evil.example", "", "/", "", ""},
      {"credentials_do_not_change_the_host", "https://www.kestrovapoker.com@evil.example/",
       "https://www.kestrovapoker.com@evil.example/", "https", true, "evil.example", "", "/", "",
       ""},
      {"default_port_dropped", "https://secure.xsolla.com:443/paystation4/?token=t",
       "https://secure.xsolla.com/paystation4/?token=t", "https", true, "secure.xsolla.com", "",
       "/paystation4/", "?token=t", ""},
      {"other_port_kept", "http://kestrova.localhost:8080/index.html",
       "http://kestrova.localhost:8080/index.html", "http", true, "kestrova.localhost", "8080",
       "/index.html", "", ""},
      {"idn_host_to_punycode", "https://www.p\xC3\xA4ypal.com/", "https://www.xn--pypal-gra.com/",
       "https", true, "www.xn--pypal-gra.com", "", "/", "", ""},
      {"fullwidth_dots_and_letters_map",
       "https://\xEF\xBD\x90\xEF\xBD\x81\xEF\xBD\x99\xEF\xBD\x90"
       "\xEF\xBD\x81\xEF\xBD\x8C\xE3\x80\x82"
       "com/",
       "https://paypal.com/", "https", true, "paypal.com", "", "/", "", ""},
      {"ipv4_numbers_normalised", "http://0x7f.1/", "http://127.0.0.1/", "http", true, "127.0.0.1",
       "", "/", "", ""},
      {"ipv6_in_brackets", "http://[0:0::1]:81/", "http://[::1]:81/", "http", true, "[::1]", "81",
       "/", "", ""},
      {"callback_scheme", "vod.iruvozirarovo.zazuv://auth-callback?code=abc&state=xyz",
       "vod.iruvozirarovo.zazuv://auth-callback?code=abc&state=xyz", "vod.iruvozirarovo.zazuv",
       true, "auth-callback", "", "", "?code=abc&state=xyz", ""},
      {"callback_scheme_upper_case", "VOD.IruvoziraroVO.zazuv://Auth-Callback/x",
       "vod.iruvozirarovo.zazuv://Auth-Callback/x", "vod.iruvozirarovo.zazuv", true,
       "Auth-Callback", "", "/x", "", ""},
      {"local_page_scheme", "kestrova://localhost/index.html", "kestrova://localhost/index.html",
       "kestrova", true, "localhost", "", "/index.html", "", ""},
      {"mailto_has_no_host", "mailto:support@kestrovapoker.com", "mailto:support@kestrovapoker.com",
       "mailto", false, "", "", "support@kestrovapoker.com", "", ""},
      {"about_blank", "about:blank", "about:blank", "about", false, "", "", "blank", "", ""},
      {"data_url", "data:text/html,<b>x</b>", "data:text/html,<b>x</b>", "data", false, "", "",
       "text/html,<b>x</b>", "", ""},
      {"file_empty_host", "file:///C:/x/../y", "file:///C:/y", "file", true, "", "", "/C:/y", "",
       ""},
      {"empty_query_and_fragment_kept_in_href", "https://a.example/p?#", "https://a.example/p?#",
       "https", true, "a.example", "", "/p", "", ""},
      {"non_special_empty_host", "sc://", "sc://", "sc", true, "", "", "", "", ""},
      {"non_special_path_only", "sc:/a/./b", "sc:/a/b", "sc", false, "", "", "/a/b", "", ""},
      {"dot_segment_prefix_not_in_pathname", "sc:/.//x", "sc:/.//x", "sc", false, "", "", "//x", "",
       ""},
      {"nul_and_controls_percent_encoded", std::string("https://a.example/\0\x01?\x7F#\x1Fz", 25),
       "https://a.example/%00%01?%7F#%1Fz", "https", true, "a.example", "", "/%00%01", "?%7F",
       "#%1Fz"},
      {"ill_formed_utf8_becomes_replacement", "https://a.example/\xFF\xC3?\xED\xA0\x80",
       "https://a.example/%EF%BF%BD%EF%BF%BD?%EF%BF%BD%EF%BF%BD%EF%BF%BD", "https", true,
       "a.example", "", "/%EF%BF%BD%EF%BF%BD", "?%EF%BF%BD%EF%BF%BD%EF%BF%BD", ""},
  };
}

// The name generator turns each case's name into its test name, so names must be unique and use
// only letters, digits and '_'.
INSTANTIATE_TEST_SUITE_P(Url, UrlProductAddresses, testing::ValuesIn(addresses()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Rejected {
  const char* name;
  std::string input;
};

[[maybe_unused]] void PrintTo(const Rejected& r, std::ostream* os) {
  *os << r.name;
}

class UrlRejects : public testing::TestWithParam<Rejected> {};

TEST_P(UrlRejects, Input) {
  EXPECT_FALSE(Url::parse(GetParam().input).has_value());
}

// Each input must make parse return an empty optional. 65536 is one past the largest 16-bit port.
// 256 is past the largest IPv4 byte. "%2F" in a host decodes to '/', which a host may not hold.
std::vector<Rejected> rejected_inputs() {
  return {
      {"empty", ""},
      {"only_spaces", " \t\n "},
      {"relative_without_base", "/play"},
      {"special_without_host", "https://"},
      {"space_in_host", "https://a b.example/"},
      {"port_too_big", "https://a.example:65536/"},
      {"port_not_a_number", "https://a.example:8x/"},
      {"unclosed_ipv6", "http://[::1/"},
      {"bad_ipv4", "http://1.2.3.256/"},
      {"percent_encoded_forbidden_host", "http://a%2Fb.example/"},
      {"ill_formed_utf8_host", "https://\xFF/"},
      {"joiner_without_context",
       "https://a\xE2\x80\x8C"
       "b.example/"},
      {"invalid_punycode_with_unicode", "https://xn--a.\xC3\x9F/"},
  };
}

INSTANTIATE_TEST_SUITE_P(Url, UrlRejects, testing::ValuesIn(rejected_inputs()),
                         [](const auto& info) { return std::string(info.param.name); });

// The base carries both a query and a fragment, so the cases show what each kind of relative input
// keeps: "" drops only the fragment, "?y=2" keeps the path and replaces the query, "#chat" keeps
// the query, "//..." takes only the base's scheme, and "https:cashier" matches the base's special
// scheme, so it resolves as a relative path and replaces the last segment "7".
TEST(UrlRelative, ResolvesAgainstTheSitePage) {
  const auto base = Url::parse("https://www.kestrovapoker.com/play/room/7?x=1#top");
  ASSERT_TRUE(base.has_value());
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"../lobby", "https://www.kestrovapoker.com/play/lobby"},
      {"/cashier?m=1", "https://www.kestrovapoker.com/cashier?m=1"},
      {"?y=2", "https://www.kestrovapoker.com/play/room/7?y=2"},
      {"#chat", "https://www.kestrovapoker.com/play/room/7?x=1#chat"},
      {"", "https://www.kestrovapoker.com/play/room/7?x=1"},
      {"//secure.xsolla.com/p", "https://secure.xsolla.com/p"},
      {"mailto:a@b.example", "mailto:a@b.example"},
      {"https:cashier", "https://www.kestrovapoker.com/play/room/cashier"},
  };
  for (const auto& [input, href] : cases) {
    // The base is passed by pointer; it was asserted present above, so dereferencing the optional
    // is defined here.
    const auto url = Url::parse(input, &*base);
    // Streaming the input names the failing case, since every case shares this one test.
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(UrlValue, EqualityIsOnTheSerialisation) {
  EXPECT_EQ(*Url::parse("HTTPS://Secure.Xsolla.com:443"),
            *Url::parse("https://secure.xsolla.com/"));
  EXPECT_FALSE(*Url::parse("https://a.example/") == *Url::parse("https://a.example/?"));
}

// The path holds 1 << 20 = 1048576 letters and the query 65536 '%' signs, which have no hex digits
// after them and stay as they are. Each expected size is one more than the count because it
// includes the leading '/' or '?'.
TEST(UrlValue, LongInputParses) {
  const std::string input =
      "https://a.example/" + std::string(1 << 20, 'x') + "?" + std::string(1 << 16, '%');
  const auto url = Url::parse(input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname().size(), (1U << 20) + 1);
  EXPECT_EQ(url->search().size(), (1U << 16) + 1);
}

// ICU reports hyphen and DNS-length problems whatever its options; the URL Standard turns those
// checks off, so such domains must still convert when they need IDNA processing.
TEST(UrlIdna, HyphenAndLengthErrorsAreIgnored) {
  // The label is 70 ASCII letters plus one non-ASCII letter, so it must go through IDNA.
  // Converted, it is longer than the 63-octet DNS label limit, and five of them joined with dots
  // pass the 253-octet name limit.
  const std::string long_label = "\xC3\xA4" + std::string(70, 'a');
  std::string long_domain;
  for (int i = 0; i < 5; ++i) long_domain += long_label + ".";
  // These cover hyphens at a label's ends, hyphens in its third and fourth places, and an empty
  // label between two dots; each must still convert.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"-\xC3\xA4-", "xn-----via"},
      {"ab--\xC3\xA4", "xn--ab---ooa"},
      {"\xC3\xA4..b", "xn--4ca..b"},
  };
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(shell::idna::domain_to_ascii(input), output) << input;
  }
  const auto label = shell::idna::domain_to_ascii(long_label);
  ASSERT_TRUE(label.has_value());
  EXPECT_GT(label->size(), 63U);
  EXPECT_TRUE(shell::idna::domain_to_ascii(long_domain).has_value());
}

// These checks stay on, so each input must make domain_to_ascii return an empty optional.
TEST(UrlIdna, RealErrorsFail) {
  EXPECT_FALSE(shell::idna::domain_to_ascii("a\xE2\x80\x8D"
                                            "b")
                   .has_value());  // CheckJoiners
  EXPECT_FALSE(shell::idna::domain_to_ascii("\xD7\x90"
                                            "1a.com")
                   .has_value());  // CheckBidi
  EXPECT_FALSE(shell::idna::domain_to_ascii("\xCC\x81"
                                            "a")
                   .has_value());                                              // leading mark
  EXPECT_FALSE(shell::idna::domain_to_ascii("xn--te\xC5\xA1la").has_value());  // bad Punycode
}

}  // namespace
