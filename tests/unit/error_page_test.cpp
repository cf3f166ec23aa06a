// The failed address goes into the error page as text: whatever the address holds, it must not
// become markup, end the attribute it sits in, or turn into a replacement pattern.
#include "shell/error_page.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

struct FillCase {
  const char* name;
  const char* page;
  const char* address;
  const char* expected;
};

class ErrorPageFill : public testing::TestWithParam<FillCase> {};

TEST_P(ErrorPageFill, PutsTheAddressInAsText) {
  EXPECT_EQ(fill_error_page(GetParam().page, GetParam().address, ErrorPageRetry::by_itself),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ErrorPageFill,
    testing::Values(
        FillCase{"PlainAddress", R"(<main data-address="%FAILED_ADDRESS%">)",
                 "https://www.kestrovapoker.com/play?a=1&b=2",
                 R"(<main data-address="https://www.kestrovapoker.com/play?a=1&amp;b=2">)"},
        FillCase{"MarkupAndQuotes", R"(<p title="%FAILED_ADDRESS%">)", R"(x"><script>'y'</script>)",
                 R"(<p title="x&quot;&gt;&lt;script&gt;&#39;y&#39;&lt;/script&gt;">)"},
        FillCase{"EntitiesStayText", "<p>%FAILED_ADDRESS%</p>", "&amp;&lt;",
                 "<p>&amp;amp;&amp;lt;</p>"},
        // Only the first placeholder: an address that carries the placeholder stays as it is.
        FillCase{"FirstPlaceholderOnly", "%FAILED_ADDRESS% %FAILED_ADDRESS%",
                 "https://x.test/%FAILED_ADDRESS%",
                 "https://x.test/%FAILED_ADDRESS% %FAILED_ADDRESS%"},
        FillCase{"ReplacementPatternsStay", "[%FAILED_ADDRESS%]", "https://x.test/$&$'$1",
                 "[https://x.test/$&amp;$&#39;$1]"},
        FillCase{"EmptyAddress", "[%FAILED_ADDRESS%]", "", "[]"},
        FillCase{"NoPlaceholder", "<p>offline</p>", "https://x.test/", "<p>offline</p>"},
        // The retry mode first, so that an address carrying its placeholder fills nothing.
        FillCase{"RetryModeBeforeTheAddress", "%RETRY% %FAILED_ADDRESS% %RETRY%",
                 "https://x.test/%RETRY%", "by-itself https://x.test/%RETRY% %RETRY%"},
        // The count of earlier tries likewise.
        FillCase{"TriesBeforeTheAddress", "%TRIES% %FAILED_ADDRESS% %TRIES%",
                 "https://x.test/%TRIES%", "0 https://x.test/%TRIES% %TRIES%"},
        FillCase{"BytesBeyondAsciiUnchanged", "[%FAILED_ADDRESS%]",
                 "https://xn--bcher-kva.test/\xC3\xA9", "[https://xn--bcher-kva.test/\xC3\xA9]"}),
    [](const testing::TestParamInfo<FillCase>& param) { return param.param.name; });

TEST(ErrorPageRetryMode, NamesHowThePageMayTryAgain) {
  EXPECT_EQ(fill_error_page("<main data-retry=\"%RETRY%\">", "", ErrorPageRetry::by_itself),
            "<main data-retry=\"by-itself\">");
  EXPECT_EQ(fill_error_page("<main data-retry=\"%RETRY%\">", "", ErrorPageRetry::on_click_only),
            "<main data-retry=\"on-click\">");
}

TEST(ErrorPageTries, CountsTheEarlierFailedTries) {
  constexpr const char* PAGE = "<main data-retry=\"%RETRY%\" data-tries=\"%TRIES%\">";
  EXPECT_EQ(fill_error_page(PAGE, "", ErrorPageRetry::by_itself, 7),
            "<main data-retry=\"by-itself\" data-tries=\"7\">");
}

}  // namespace
}  // namespace shell
