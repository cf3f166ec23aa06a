// The one form in which addresses leave for the system's default handler: the characters that
// break a handler's command line are percent-encoded, every other byte is kept.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/handoff_address.h"

namespace {

struct Case {
  std::string_view name;
  std::string_view address;
  std::string_view handed_out;
};

class HandoffAddress : public testing::TestWithParam<Case> {};

TEST_P(HandoffAddress, EncodesOnlyWhatBreaksACommandLine) {
  EXPECT_EQ(shell::handoff_address(GetParam().address), GetParam().handed_out);
}

using namespace std::string_view_literals;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Addresses, HandoffAddress, testing::Values(
    Case{"plain_web", "https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
    Case{"quote_breaks_out", "mailto:a\" /x \"b c", "mailto:a%22%20/x%20%22b%20c"},
    Case{"switch_after_quote", "tel:+1\" -foo", "tel:+1%22%20-foo"},
    Case{"angle_brackets", "mailto:<a>", "mailto:%3Ca%3E"},
    Case{"caret_backtick_pipe", "tel:1^2`3|4", "tel:1%5E2%603%7C4"},
    Case{"backslash", "mailto:a\\b", "mailto:a%5Cb"},
    Case{"tab_newline_cr", "mailto:a\tb\nc\rd", "mailto:a%09b%0Ac%0Dd"},
    Case{"nul_and_unit_separator", "tel:1\0 2\x1f"sv, "tel:1%00%202%1F"},
    Case{"delete", "tel:1\x7f", "tel:1%7F"},
    // What the URL already encodes stays as it is: no second encoding of '%'.
    Case{"already_encoded", "mailto:a%20b%22", "mailto:a%20b%22"},
    Case{"lone_percent", "tel:100%", "tel:100%"},
    // Everything else, non-ASCII bytes included, passes unchanged.
    Case{"other_punctuation", "tg://resolve?domain=a&x=[1]{2}'~!*()$,;:@/", "tg://resolve?domain=a&x=[1]{2}'~!*()$,;:@/"},
    Case{"non_ascii_bytes", "mailto:\xc3\xa9@\xe2\x82\xac", "mailto:\xc3\xa9@\xe2\x82\xac"},
    Case{"empty", "", ""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
