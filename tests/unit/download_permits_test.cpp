// Which navigations grant a download, and how a grant is used: one download per grant, the
// latest grants kept.
#include "shell/download_permits.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

struct GrantCase {
  NavigationSeen seen;
  bool grants;
  const char* what;
};
void PrintTo(const GrantCase& c, std::ostream* out) {
  *out << c.what;
}

class DownloadGrants : public testing::TestWithParam<GrantCase> {};

TEST_P(DownloadGrants, FollowTheMainFrameOrTheGesture) {
  const GrantCase& c = GetParam();
  EXPECT_EQ(grants_download(c.seen), c.grants);
  DownloadPermits permits;
  permits.saw("https://www.kestrovapoker.com/hands.csv", c.seen);
  EXPECT_EQ(permits.take("https://www.kestrovapoker.com/hands.csv"), c.grants);
}

INSTANTIATE_TEST_SUITE_P(
    Navigations, DownloadGrants,
    testing::Values(GrantCase{{.main_frame_shown = true, .user_gesture = false},
                              true,
                              "the main frame's own page, no click"},
                    GrantCase{{.main_frame_shown = true, .user_gesture = true},
                              true,
                              "the main frame's own page, clicked"},
                    GrantCase{
                        {.main_frame_shown = false, .user_gesture = true}, true, "a clicked frame"},
                    GrantCase{{.main_frame_shown = false, .user_gesture = false},
                              false,
                              "a frame's script (an advert)"}));

TEST(DownloadPermitsTest, AGrantServesOneDownloadOfThatAddressOnly) {
  DownloadPermits permits;
  permits.saw("https://a.test/file", {.user_gesture = true});
  EXPECT_FALSE(permits.take("https://a.test/other"));
  EXPECT_FALSE(permits.take("https://a.test/file?x"));
  EXPECT_TRUE(permits.take("https://a.test/file"));
  EXPECT_FALSE(permits.take("https://a.test/file")) << "used up";
  permits.saw("", {.user_gesture = true});
  EXPECT_FALSE(permits.take("")) << "no address, no grant";
}

TEST(DownloadPermitsTest, OnlyTheLatestGrantsAreKept) {
  DownloadPermits permits;
  for (int i = 0; i < 17; ++i) permits.saw("https://a.test/" + std::to_string(i), {true, false});
  EXPECT_FALSE(permits.take("https://a.test/0")) << "the oldest lapsed";
  EXPECT_TRUE(permits.take("https://a.test/1"));
  EXPECT_TRUE(permits.take("https://a.test/16"));
}

}  // namespace
}  // namespace shell
