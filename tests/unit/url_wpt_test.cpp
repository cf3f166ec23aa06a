// The URL parser against the web-platform-tests data: urltestdata.json (parsing and every
// component), toascii.json and IdnaTestV2.json (hosts through domain to ASCII) and the UTF-8
// cases of percent-encoding.json.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/url/url.h"
#include "url_wpt_data.h"

namespace {

using shell::Url;

// Code points whose UTS #46 treatment in the test data is newer than the installed ICU's (ICU 72,
// Unicode 15.0 data): there they are disallowed (or, for U+1E9E, mapped otherwise), so a case that
// must succeed with one of them cannot pass here. Such a case is skipped by itself, with the code
// point and the reason printed; every other case runs.
struct IdnaDataGap {
  char32_t first;
  char32_t last;
  const char* reason;
};
constexpr IdnaDataGap kIdnaDataGaps[] = {
    {0x04C0, 0x04C0, "U+04C0 is mapped to U+04CF in newer UTS #46 data, disallowed in ICU 72"},
    {0x10A0, 0x10C5,
     "Georgian capital letters are mapped in newer UTS #46 data, disallowed in ICU 72"},
    {0x115F, 0x1160, "Hangul fillers are ignored in newer UTS #46 data, disallowed in ICU 72"},
    {0x17B4, 0x17B5,
     "Khmer inherent vowels are ignored in newer UTS #46 data, disallowed in ICU 72"},
    {0x180E, 0x180E, "U+180E is ignored in newer UTS #46 data, disallowed in ICU 72"},
    {0x1E9E, 0x1E9E, "U+1E9E is mapped to U+00DF in newer UTS #46 data, to \"ss\" in ICU 72"},
    {0x206A, 0x206F,
     "deprecated format characters are ignored in newer UTS #46 data, disallowed in ICU 72"},
    {0x2132, 0x2132, "U+2132 is mapped to U+214E in newer UTS #46 data, disallowed in ICU 72"},
    {0x2183, 0x2183, "U+2183 is mapped to U+2184 in newer UTS #46 data, disallowed in ICU 72"},
    {0x3164, 0x3164, "U+3164 is ignored in newer UTS #46 data, disallowed in ICU 72"},
    {0xFFA0, 0xFFA0, "U+FFA0 is ignored in newer UTS #46 data, disallowed in ICU 72"},
    {0x1D173, 0x1D17A,
     "musical format characters are ignored in newer UTS #46 data, disallowed in ICU 72"},
    {0x2F868, 0x2F868,
     "CJK compatibility ideograph U+2F868 is mapped in newer UTS #46 data, disallowed in ICU 72"},
    {0x2F874, 0x2F874,
     "CJK compatibility ideograph U+2F874 is mapped in newer UTS #46 data, disallowed in ICU 72"},
    {0x2F91F, 0x2F91F,
     "CJK compatibility ideograph U+2F91F is mapped in newer UTS #46 data, disallowed in ICU 72"},
    {0x2F95F, 0x2F95F,
     "CJK compatibility ideograph U+2F95F is mapped in newer UTS #46 data, disallowed in ICU 72"},
    {0x2F9BF, 0x2F9BF,
     "CJK compatibility ideograph U+2F9BF is mapped in newer UTS #46 data, disallowed in ICU 72"},
    {0x31350, 0x3347F, "CJK ideographs assigned after Unicode 15.0 are unassigned in ICU 72"},
};

// Decodes UTF-8 (the data is well-formed) into code points.
std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::optional<std::string> icu_data_gap(const std::string& input) {
  for (const char32_t cp : code_points(input)) {
    for (const auto& gap : kIdnaDataGaps) {
      if (cp >= gap.first && cp <= gap.last) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
        return std::string("needs newer Unicode data than ICU 72 has (") + hex + "): " + gap.reason;
      }
    }
  }
  return std::nullopt;
}

using url_test::WptCase;

std::string param_name(const testing::TestParamInfo<WptCase>& info) {
  return info.param.name;
}

TEST(UrlWptData, Present) {
  if (!std::filesystem::exists(url_test::wpt_dir() / "urltestdata.json")) {
    GTEST_SKIP() << "web-platform-tests URL data not found in " << url_test::wpt_dir()
                 << " (set the CMake cache variable KESTROVA_WPT_DIR); the URL data tests did "
                    "not run";
  }
}

// --- urltestdata.json ---

class UrlTestData : public testing::TestWithParam<WptCase> {};

TEST_P(UrlTestData, Parses) {
  const WptCase& c = GetParam();
  const std::string input = c.text("input");
  SCOPED_TRACE("input: " + input);

  std::optional<Url> base;
  if (!c.is_null("base")) {
    base = Url::parse(c.text("base"));
    if (!base) {
      EXPECT_TRUE(c.failure) << "the base does not parse";
      return;
    }
  }
  const auto url = Url::parse(input, base ? &*base : nullptr);

  if (c.failure) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    // relativeTo names the kind of base against which the same input does parse: one with a
    // hierarchical path, or any base (one with an opaque path too).
    if (c.has("relativeTo")) {
      const std::string base_text =
          input.starts_with("https:") ? "https://example.org/" : "http://example.org/";
      const auto hierarchical = Url::parse(base_text);
      EXPECT_TRUE(Url::parse(input, &*hierarchical).has_value()) << "against " << base_text;
      if (c.text("relativeTo") == "any-base") {
        const auto opaque = Url::parse("about:blank");
        EXPECT_TRUE(Url::parse(input, &*opaque).has_value()) << "against about:blank";
      }
    }
    return;
  }

  ASSERT_TRUE(url.has_value()) << "expected " << c.text("href");
  EXPECT_EQ(url->href(), c.text("href"));
  EXPECT_EQ(url->protocol(), c.text("protocol"));
  EXPECT_EQ(url->username(), c.text("username"));
  EXPECT_EQ(url->password(), c.text("password"));
  EXPECT_EQ(url->host(), c.text("host"));
  EXPECT_EQ(url->hostname(), c.text("hostname"));
  EXPECT_EQ(url->port(), c.text("port"));
  EXPECT_EQ(url->pathname(), c.text("pathname"));
  EXPECT_EQ(url->search(), c.text("search"));
  EXPECT_EQ(url->hash(), c.text("hash"));

  // The serialisation is a fixed point: parsing it again gives the same URL.
  const auto again = Url::parse(url->href());
  ASSERT_TRUE(again.has_value()) << "href does not parse again";
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData,
                         testing::ValuesIn(url_test::load_wpt_cases("urltestdata.json",
                                                                    "UrlTestData")),
                         param_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlTestData);

// --- toascii.json and IdnaTestV2.json ---
//
// Both files give, per case, a host `input` and the `output` of the URL Standard's host parsing
// for a special URL, or null for failure. IdnaTestV2.json is Unicode's IdnaTestV2.txt as the
// web-platform-tests generator converts it for the URL Standard: its header line names the kinds
// of case it leaves out (IPv4-like results, STD3-rule and Bidi-rule cases), and it judges toAsciiN
// with the standard's options, so the errors of the checks those options turn off (hyphen places
// and DNS lengths) do not make a case fail. Every case runs as the host of "https://<input>/x",
// as a browser's URL constructor would, and host, hostname, pathname and href are compared.

class UrlHostData : public testing::TestWithParam<WptCase> {};

void check_host_case(const WptCase& c) {
  const std::string input = c.text("input");
  if (input.empty()) GTEST_SKIP() << "an empty host cannot be written as the host of a URL";
  if (!c.is_null("output")) {
    if (const auto gap = icu_data_gap(input)) GTEST_SKIP() << *gap;
  }
  SCOPED_TRACE("input: " + input);
  const auto url = Url::parse("https://" + input + "/x");
  if (c.is_null("output")) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  const std::string output = c.text("output");
  ASSERT_TRUE(url.has_value()) << "expected host " << output;
  EXPECT_EQ(url->host(), output);
  EXPECT_EQ(url->hostname(), output);
  EXPECT_EQ(url->pathname(), "/x");
  EXPECT_EQ(url->href(), "https://" + output + "/x");
}

class UrlToAscii : public UrlHostData {};
TEST_P(UrlToAscii, HostParses) {
  check_host_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Wpt, UrlToAscii,
                         testing::ValuesIn(url_test::load_wpt_cases("toascii.json", "UrlToAscii")),
                         param_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlToAscii);

class UrlIdnaV2 : public UrlHostData {};
TEST_P(UrlIdnaV2, HostParses) {
  check_host_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Wpt, UrlIdnaV2,
                         testing::ValuesIn(url_test::load_wpt_cases("IdnaTestV2.json",
                                                                    "UrlIdnaV2")),
                         param_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlIdnaV2);

// --- percent-encoding.json ---
//
// Code points percent-encoded by the query and fragment states. The parser's encoding is always
// UTF-8, so only the "utf-8" expectations apply; the others are for documents in legacy encodings.

class UrlPercentEncoding : public testing::TestWithParam<WptCase> {};

TEST_P(UrlPercentEncoding, QueryAndFragment) {
  const WptCase& c = GetParam();
  const std::string input = c.text("input");
  const std::string output = c.text("output.utf-8");
  SCOPED_TRACE("input: " + input);
  const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->search(), "?" + output);
  EXPECT_EQ(url->hash(), "#" + output);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlPercentEncoding,
                         testing::ValuesIn(url_test::load_wpt_cases("percent-encoding.json",
                                                                    "UrlPercentEncoding")),
                         param_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlPercentEncoding);

}  // namespace
