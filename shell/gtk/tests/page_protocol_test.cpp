// What the window hands the web-process extension, and the address a stopped request fails at.
#include "shell/gtk/web_process/page_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace shell::gtk {
namespace {

class StoppedRequest : public testing::TestWithParam<const char*> {};

// The window reads back exactly the address the filter stopped, whatever it holds.
TEST_P(StoppedRequest, NamesTheStoppedAddressExactly) {
  const std::string stopped = stopped_request_address(GetParam());
  EXPECT_TRUE(stopped.starts_with("kestrova-stopped:")) << stopped;
  // One opaque address: nothing of the original can end it early or be read as its fragment.
  EXPECT_EQ(stopped.find_first_of("?#/ "), std::string::npos) << stopped;
  EXPECT_EQ(address_of_stopped_request(stopped), std::string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Addresses, StoppedRequest,
                         testing::Values("https://other.example/steal",
                                         "https://a:b@other.example:8443/p?q=1&r=%20#frag",
                                         "http://other.example/%E2%82%AC?x=kestrova-stopped:y",
                                         "https://[::1]/"));

TEST(StoppedRequest, OtherAddressesNameNone) {
  for (const char* failed : {"https://other.example/", "", "kestrova://localhost/index.html",
                             "mailto:kestrova-stopped:x", "KESTROVA-STOPPED:https"}) {
    EXPECT_EQ(address_of_stopped_request(failed), std::nullopt) << failed;
  }
}

TEST(ExtensionSettings, ReachTheExtensionAsTheWindowMadeThem) {
  const ExtensionSettings sent{
      .pages = {{.id = 7,
                 .scripts = {{"main();", true}, {"every();", false}},
                 .filter_main_frame = true,
                 .main_frame_filters = {"^https://a\\.example[/?#]", "^http://b[/?#]"}},
                {.id = 18446744073709551615ULL,
                 .scripts = {},
                 .filter_main_frame = false,
                 .main_frame_filters = {}}},
      .channel = "kestrova"};
  GVariant* data = g_variant_ref_sink(settings_to_variant(sent));
  const std::optional<ExtensionSettings> got = settings_from_variant(data);
  g_variant_unref(data);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->channel, "kestrova");
  ASSERT_EQ(got->pages.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    const ExtensionPage& want = sent.pages[i];
    const ExtensionPage& page = got->pages[i];
    EXPECT_EQ(page.id, want.id);
    EXPECT_EQ(page.filter_main_frame, want.filter_main_frame);
    EXPECT_EQ(page.main_frame_filters, want.main_frame_filters);
    ASSERT_EQ(page.scripts.size(), want.scripts.size());
    for (std::size_t s = 0; s < want.scripts.size(); ++s) {
      EXPECT_EQ(page.scripts[s].source, want.scripts[s].source);
      EXPECT_EQ(page.scripts[s].main_frame_only, want.scripts[s].main_frame_only);
    }
  }
}

// Data the window did not make serves no page.
TEST(ExtensionSettings, ForeignDataServesNothing) {
  EXPECT_EQ(settings_from_variant(nullptr), std::nullopt);
  GVariant* other = g_variant_ref_sink(g_variant_new_string("kestrova"));
  EXPECT_EQ(settings_from_variant(other), std::nullopt);
  g_variant_unref(other);
}

}  // namespace
}  // namespace shell::gtk
