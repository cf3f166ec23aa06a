// Which navigations grant a download, how a grant is matched to the address the engine reports
// for the download (parsed, fragment dropped, any hop of its redirects), and how it is used up.
#include "shell/download_permits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell {
namespace {

// what is both the case's description and, through PrintTo, what gtest prints; gtest indexes these
// cases because no name generator is given.
struct GrantCase {
  NavigationSeen seen;
  bool grants;
  const char* what;
};
void PrintTo(const GrantCase& c, std::ostream* out) {
  *out << c.what;
}

class DownloadGrants : public testing::TestWithParam<GrantCase> {};

// The rule is checked twice: once directly, and once through a DownloadPermits that saw the
// address with no navigation id and then takes the same address.
TEST_P(DownloadGrants, FollowTheMainFrameOrTheGesture) {
  const GrantCase& c = GetParam();
  EXPECT_EQ(grants_download(c.seen), c.grants);
  DownloadPermits permits;
  permits.saw("https://www.kestrovapoker.com/hands.csv", c.seen);
  EXPECT_EQ(permits.take("https://www.kestrovapoker.com/hands.csv"), c.grants);
}

// A grant comes either from the main frame showing its own page or from a user gesture; only a
// frame's script without a gesture is refused.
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

// A navigation as the engine reported it: every hop under one id, then the address the download
// was reported under.
struct Hop {
  const char* uri;
  NavigationSeen seen;
  // Hops that share an id belong to one navigation, such as a redirect chain. nullopt means the
  // engine gave no id, so the hop stands alone.
  std::optional<std::uint64_t> navigation;
};
struct MatchCase {
  const char* what;
  std::vector<Hop> hops;
  const char* download;
  bool granted;
};
void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << c.what;
}

constexpr NavigationSeen CLICKED{.main_frame_shown = true, .user_gesture = true};
constexpr NavigationSeen ADVERT{.main_frame_shown = false, .user_gesture = false};
constexpr const char* HANDS = "https://www.kestrovapoker.com/export/hands.csv";
constexpr const char* CDN = "https://files.kestrovapoker.com/e/1/hands.csv?sig=ab";

class DownloadMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(DownloadMatch, TheReportedAddressFindsTheGrantOfItsNavigation) {
  const MatchCase& c = GetParam();
  DownloadPermits permits;
  for (const Hop& hop : c.hops) permits.saw(hop.uri, hop.seen, hop.navigation);
  EXPECT_EQ(permits.take(c.download), c.granted);
  // The second take is always false because a successful take uses the grant up.
  EXPECT_FALSE(permits.take(c.download)) << "a grant serves one download";
}

// Addresses are compared parsed: a fragment on either side is ignored, a different query is not,
// and host case, the default port and space encoding are normalised. Unparsable or empty addresses
// never match. A grant on any hop covers every hop with the same id, but never hops of another id
// or hops without one.
INSTANTIATE_TEST_SUITE_P(
    Addresses, DownloadMatch,
    testing::Values(
        MatchCase{"the same address", {{HANDS, CLICKED, 1}}, HANDS, true},
        MatchCase{
            "another address", {{HANDS, CLICKED, 1}}, "https://www.kestrovapoker.com/x", false},
        MatchCase{"another query",
                  {{HANDS, CLICKED, 1}},
                  "https://www.kestrovapoker.com/export/hands.csv?x",
                  false},
        MatchCase{"reported without the page's fragment",
                  {{"https://www.kestrovapoker.com/export/hands.csv#today", CLICKED, 1}},
                  HANDS,
                  true},
        MatchCase{"reported with a fragment the grant lacked",
                  {{HANDS, CLICKED, 1}},
                  "https://www.kestrovapoker.com/export/hands.csv#x",
                  true},
        MatchCase{"the engine's serialisation (host case, default port, encoding)",
                  {{"https://WWW.KestrovaPoker.com:443/export/my hands.csv", CLICKED, 1}},
                  "https://www.kestrovapoker.com/export/my%20hands.csv",
                  true},
        MatchCase{"an address that does not parse",
                  {{"not an address", CLICKED, 1}},
                  "not an address",
                  false},
        MatchCase{"no address", {{"", CLICKED, 1}}, "", false},
        MatchCase{"reported under the last hop of its redirects",
                  {{HANDS, CLICKED, 7}, {CDN, CLICKED, 7}},
                  CDN,
                  true},
        MatchCase{"reported under the first hop of its redirects",
                  {{HANDS, CLICKED, 7}, {CDN, CLICKED, 7}},
                  HANDS,
                  true},
        MatchCase{"a hop the rule alone would not grant, of a clicked navigation",
                  {{HANDS, CLICKED, 7}, {CDN, ADVERT, 7}},
                  CDN,
                  true},
        MatchCase{
            "a hop of another navigation", {{HANDS, CLICKED, 7}, {CDN, ADVERT, 8}}, CDN, false},
        MatchCase{"the hops of an advert's navigation",
                  {{HANDS, ADVERT, 3}, {CDN, ADVERT, 3}},
                  CDN,
                  false},
        MatchCase{"without ids (the Linux engine names none), hops stay apart",
                  {{HANDS, CLICKED, std::nullopt}, {CDN, ADVERT, std::nullopt}},
                  CDN,
                  false},
        MatchCase{"a blob of the site",
                  {{"blob:https://www.kestrovapoker.com/0b5e", CLICKED, std::nullopt}},
                  "blob:https://www.kestrovapoker.com/0b5e",
                  true}));

// Taking the grant through CDN uses up the whole navigation 4, so HANDS, seen under the same id,
// is refused.
TEST(DownloadPermitsTest, UsingAGrantUpTakesEveryAddressOfItsNavigation) {
  DownloadPermits permits;
  permits.saw(HANDS, CLICKED, 4);
  permits.saw(CDN, CLICKED, 4);
  EXPECT_TRUE(permits.take(CDN));
  EXPECT_FALSE(permits.take(HANDS)) << "one navigation, one download";
}

// A download with no navigation after the player's click in the main frame's page.
struct ClickCase {
  const char* what;
  const char* download;
  // This is added to the click time of 1000 used in the test below.
  std::uint64_t after_ms;  // since the click
  bool granted;
};
void PrintTo(const ClickCase& c, std::ostream* out) {
  *out << c.what;
}

class ClickedDownload : public testing::TestWithParam<ClickCase> {};

// take_clicked needs an earlier player_clicked call that gives the page's origin and a time. A
// click grant is kept apart from navigation grants, so take finds nothing afterwards.
TEST_P(ClickedDownload, IsThePagesOwnAndComesSoon) {
  const ClickCase& c = GetParam();
  DownloadPermits permits;
  EXPECT_FALSE(permits.take_clicked(c.download, 1000)) << "no click yet";
  permits.player_clicked("https://www.kestrovapoker.com", 1000);
  EXPECT_EQ(permits.take_clicked(c.download, 1000 + c.after_ms), c.granted);
  EXPECT_FALSE(permits.take(c.download)) << "a click is no navigation's grant";
}

// A blob or https address must be of the clicked page's origin, and scheme is part of that origin,
// so the http copy of the site is refused. data: addresses pass and file: addresses do not. A
// download exactly CLICK_LIFETIME_MS after the click is granted and one 1 ms later is not, so the
// limit is inclusive. A bare "blob:" does not parse.
INSTANTIATE_TEST_SUITE_P(
    Downloads, ClickedDownload,
    testing::Values(
        ClickCase{"the page's own blob", "blob:https://www.kestrovapoker.com/1f0c", 10, true},
        ClickCase{"an advert frame's blob", "blob:https://ads.adnetwork.example/1f0c", 10, false},
        ClickCase{"a data: export", "data:text/csv,hand%2C1", 10, true},
        ClickCase{"an <a download> of the page's origin", "https://www.kestrovapoker.com/hands.csv",
                  10, true},
        ClickCase{"an <a download> of another origin", "https://ads.adnetwork.example/x.exe", 10,
                  false},
        ClickCase{"the site over plain http", "http://www.kestrovapoker.com/hands.csv", 10, false},
        ClickCase{"a scheme of no page", "file:///C:/x", 10, false},
        ClickCase{"just within the click's lifetime", "data:,x", DownloadPermits::CLICK_LIFETIME_MS,
                  true},
        ClickCase{"after the click's lifetime", "data:,x", DownloadPermits::CLICK_LIFETIME_MS + 1,
                  false},
        ClickCase{"not an address", "blob:", 10, false}));

TEST(DownloadPermitsTest, OneClickServesOneDownload) {
  DownloadPermits permits;
  permits.player_clicked("https://www.kestrovapoker.com", 0);
  EXPECT_TRUE(permits.take_clicked("data:,one", 1));
  EXPECT_FALSE(permits.take_clicked("data:,two", 2));
  // A click from a page whose origin is "null" grants nothing, even though the earlier click was
  // used up at time 1.
  permits.player_clicked("null", 3);
  EXPECT_FALSE(permits.take_clicked("data:,three", 4)) << "a page with no origin";
}

TEST(DownloadPermitsTest, OnlyTheLatestGrantsAreKept) {
  DownloadPermits permits;
  // Seventeen grants are seen, each with main_frame_shown set and no gesture. The first one lapses
  // while the second and the last remain, so the oldest grants are dropped first.
  for (int i = 0; i < 17; ++i) permits.saw("https://a.test/" + std::to_string(i), {true, false});
  EXPECT_FALSE(permits.take("https://a.test/0")) << "the oldest lapsed";
  EXPECT_TRUE(permits.take("https://a.test/1"));
  EXPECT_TRUE(permits.take("https://a.test/16"));
}

}  // namespace
}  // namespace shell
