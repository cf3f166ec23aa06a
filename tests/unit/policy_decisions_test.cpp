// The navigation and new-window policy as one table, driven through the main window's raw
// handlers so that the shell's parsing (lower-casing, IDNA, serialisation) is part of each row.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/site_urls.h"
#include "running_program.h"
#include "shell/url/url.h"
#include "shell/window.h"

namespace kestrova {
namespace {

using shell::NewWindowResponse;
constexpr NewWindowResponse ALLOW = NewWindowResponse::allow;
constexpr NewWindowResponse DENY = NewWindowResponse::deny;
constexpr std::optional<std::string_view> NOTHING;

struct Row {
  std::string_view address;  // as the page wrote it
  bool navigation;
  NewWindowResponse new_window;
  std::optional<std::string_view> navigation_opens;  // the text handed to the opener, if any
  std::optional<std::string_view> new_window_opens;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << '"' << row.address << '"';
}

class PolicyTable : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override { program.start(); }
  recording::RunningProgram program;
};

std::vector<std::string> opened_as_list(std::optional<std::string_view> text) {
  if (!text) return {};
  return {std::string(*text)};
}

TEST_P(PolicyTable, Navigation) {
  const Row& row = GetParam();
  program.recorder->clear_records();
  EXPECT_EQ(program.recorder->navigate(row.address), row.navigation);
  EXPECT_EQ(program.recorder->opened(), opened_as_list(row.navigation_opens));
}

TEST_P(PolicyTable, NewWindow) {
  const Row& row = GetParam();
  program.recorder->clear_records();
  EXPECT_EQ(program.recorder->request_new_window(row.address), row.new_window);
  EXPECT_EQ(program.recorder->opened(), opened_as_list(row.new_window_opens));
}

// Without a user's gesture every new window is denied and nothing is handed out, as a browser's
// popup blocker does: a script alone (a frame's loop of window.open) gets no window object and
// must not make the browser open tab after tab.
TEST_P(PolicyTable, NewWindowWithoutAGestureIsDeniedAndHandsNothingOut) {
  const Row& row = GetParam();
  program.recorder->clear_records();
  EXPECT_EQ(program.recorder->request_new_window(row.address, /*user_initiated=*/false), DENY);
  EXPECT_EQ(program.recorder->opened(), std::vector<std::string>{});
}

// The main frame's rule asked ahead, before the engine can say which frame navigates: the same
// answer as the navigation, and nothing is handed out by asking.
TEST_P(PolicyTable, PreviewAnswersLikeTheNavigationWithoutActing) {
  const Row& row = GetParam();
  program.recorder->clear_records();
  const shell::NavigationOutcome expected = row.navigation ? shell::NavigationOutcome::show
                                            : row.navigation_opens
                                                ? shell::NavigationOutcome::hand_out
                                                : shell::NavigationOutcome::refuse;
  EXPECT_EQ(program.recorder->preview_navigation(row.address), expected);
  EXPECT_EQ(program.recorder->opened(), std::vector<std::string>{});
}

// An engine that learns the frame late keeps the main frame's web documents off the network unless
// their host is in the window's list: the list must name exactly the web hosts the rule shows, or
// the site would be blocked or another host's request would leave before the rule is asked.
TEST_P(PolicyTable, MainFrameWebHostsListExactlyTheWebAddressesShown) {
  const auto url = shell::Url::parse(GetParam().address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) GTEST_SKIP() << "not web";
  const std::vector<shell::WebHost> hosts = program.recorder->windows().at(0).main_frame_web_hosts;
  const bool listed = std::ranges::any_of(hosts, [&](const shell::WebHost& host) {
    return host.scheme == url->scheme() && host.host == url->hostname() &&
           (!host.default_port_only || url->port().empty());
  });
  EXPECT_EQ(listed, GetParam().navigation);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Addresses, PolicyTable, testing::Values(
    // The site: https on either host, whatever the port, user information, path, query or fragment.
    Row{"https://www.kestrovapoker.com/play?utm_source=windows_app", true, ALLOW, NOTHING, NOTHING},
    Row{"https://kestrovapoker.com:8443/lobby#table-4", true, ALLOW, NOTHING, NOTHING},
    Row{"https://player:secret@kestrovapoker.com/", true, ALLOW, NOTHING, NOTHING},
    Row{"HTTPS://WWW.KestrovaPoker.COM/Lobby", true, ALLOW, NOTHING, NOTHING},
    Row{"https://\xEF\xBD\x97\xEF\xBD\x97\xEF\xBD\x97.kestrovapoker.com/", true, ALLOW, NOTHING, NOTHING},
    // Near misses are other web addresses: handed out as serialised.
    Row{"https://www.kestrovapoker.com./", false, DENY,
        "https://www.kestrovapoker.com./", "https://www.kestrovapoker.com./"},
    Row{"https://beta.kestrovapoker.com/", false, DENY,
        "https://beta.kestrovapoker.com/", "https://beta.kestrovapoker.com/"},
    Row{"https://kestrovapoker.com.evil.example/", false, DENY,
        "https://kestrovapoker.com.evil.example/", "https://kestrovapoker.com.evil.example/"},
    Row{"http://www.kestrovapoker.com/play", false, DENY,
        "http://www.kestrovapoker.com/play", "http://www.kestrovapoker.com/play"},
    Row{"https://Example.COM/a b?q=1 2", false, DENY,
        "https://example.com/a%20b?q=1%202", "https://example.com/a%20b?q=1%202"},
    Row{"https://[0:0::1]:8080/", false, DENY, "https://[::1]:8080/", "https://[::1]:8080/"},
    // The built-in page, only at the origin this shell serves it from (the custom scheme here);
    // never a new window. Any other address naming it is refused and handed to nobody: on the
    // network its host is the loopback interface.
    Row{"kestrova://localhost/index.html", true, DENY, NOTHING, NOTHING},
    Row{"KESTROVA://localhost/error.html", true, DENY, NOTHING, NOTHING},
    // The custom scheme's host is opaque: its case stays, and the shell answers only "localhost".
    Row{"kestrova://LOCALHOST/index.html", false, DENY, NOTHING, NOTHING},
    Row{"kestrova://anything/else", false, DENY, NOTHING, NOTHING},
    Row{"kestrova://localhost:8003/index.html", false, DENY, NOTHING, NOTHING},
    Row{"kestrova://player@localhost/index.html", false, DENY, NOTHING, NOTHING},
    Row{"https://kestrova.localhost/index.html", false, DENY, NOTHING, NOTHING},
    Row{"HTTP://Kestrova.Localhost:8003/index.html", false, DENY, NOTHING, NOTHING},
    Row{"https://kestrova.localhost.:443/", false, DENY, NOTHING, NOTHING},
    Row{"ws://kestrova.localhost/", false, DENY, NOTHING, NOTHING},
    // Another name that resolves to the loopback interface is just another web address.
    Row{"http://localhost:8003/", false, DENY, "http://localhost:8003/", "http://localhost:8003/"},
    // Payment providers.
    Row{"https://secure.xsolla.com/paystation4/?token=abc", true, ALLOW, NOTHING, NOTHING},
    Row{"https://sandbox-secure.xsolla.com/", true, ALLOW, NOTHING, NOTHING},
    Row{"https://www.paypal.com/checkoutnow?token=1", true, ALLOW, NOTHING, NOTHING},
    Row{"https://paypal.com/", true, ALLOW, NOTHING, NOTHING},
    Row{"https://www.sandbox.paypal.com/checkoutnow", true, ALLOW, NOTHING, NOTHING},
    Row{"https://sandbox.paypal.com/checkoutnow", false, DENY,
        "https://sandbox.paypal.com/checkoutnow", "https://sandbox.paypal.com/checkoutnow"},
    Row{"http://secure.xsolla.com/", false, DENY,
        "http://secure.xsolla.com/", "http://secure.xsolla.com/"},
    // data:, blob: and about: stay in the window; as new windows only the exact about:blank.
    Row{"data:text/html,<p>hi</p>", true, DENY, NOTHING, NOTHING},
    Row{"blob:https://www.kestrovapoker.com/5a1c-77", true, DENY, NOTHING, NOTHING},
    Row{"blob:https://secure.xsolla.com:8443/5a1c-77", true, DENY, NOTHING, NOTHING},
    Row{"blob:kestrova://localhost/5a1c-77", true, DENY, NOTHING, NOTHING},
    // A blob of another origin is a page its maker wrote: never shown in the main window.
    Row{"blob:https://www.example-other.test/5a1c-77", false, DENY, NOTHING, NOTHING},
    Row{"blob:https://www.kestrovapoker.com.evil.example/5a1c-77", false, DENY, NOTHING,
        NOTHING},
    Row{"blob:http://www.kestrovapoker.com/5a1c-77", false, DENY, NOTHING, NOTHING},
    Row{"blob:null/5a1c-77", false, DENY, NOTHING, NOTHING},
    Row{"blob:about:blank", false, DENY, NOTHING, NOTHING},
    Row{"about:blank", true, ALLOW, NOTHING, NOTHING},
    Row{"ABOUT:blank", true, ALLOW, NOTHING, NOTHING},
    Row{"about:blank#x", true, DENY, NOTHING, NOTHING},
    Row{"about:blank?x", true, DENY, NOTHING, NOTHING},
    Row{"about:srcdoc", true, DENY, NOTHING, NOTHING},
    // Mail, telephone and messengers go out unchanged apart from the parser's serialisation.
    Row{"mailto:", false, DENY, "mailto:", "mailto:"},
    Row{"mailto:help@kestrovapoker.com?subject=Hi there", false, DENY,
        "mailto:help@kestrovapoker.com?subject=Hi%20there",
        "mailto:help@kestrovapoker.com?subject=Hi%20there"},
    // The parser keeps spaces in an opaque path; the hand-off encodes them (handoff_address).
    Row{"TEL:+44 20 7946 0000", false, DENY, "tel:+44%2020%207946%200000",
        "tel:+44%2020%207946%200000"},
    Row{"tg://resolve?domain=kestrova", false, DENY,
        "tg://resolve?domain=kestrova", "tg://resolve?domain=kestrova"},
    Row{"whatsapp://send?phone=447946000000", false, DENY,
        "whatsapp://send?phone=447946000000", "whatsapp://send?phone=447946000000"},
    // Everything else is refused and nothing is opened, our own link scheme included.
    Row{"sms:+447946000000", false, DENY, NOTHING, NOTHING},
    Row{"file:///etc/passwd", false, DENY, NOTHING, NOTHING},
    Row{"ftp://ftp.kestrovapoker.com/", false, DENY, NOTHING, NOTHING},
    Row{"vod.iruvozirarovo.zazuv://auth-callback?code=1", false, DENY, NOTHING, NOTHING},
    Row{"javascript:alert(1)", false, DENY, NOTHING, NOTHING},
    Row{"wss://www.kestrovapoker.com/socket", false, DENY, NOTHING, NOTHING}));
// clang-format on

// Frames inside a page (adverts, captchas, a card issuer's check) load web, data, blob and about
// addresses; anything else is refused, and a frame never hands anything to the system.
struct FrameRow {
  std::string_view address;
  bool loads;
};

void PrintTo(const FrameRow& row, std::ostream* out) {
  *out << '"' << row.address << '"';
}

class FrameTable : public testing::TestWithParam<FrameRow> {
 protected:
  void SetUp() override { program.start(); }
  recording::RunningProgram program;
};

TEST_P(FrameTable, LoadsWebAndInlineAddressesOnlyAndHandsNothingOut) {
  program.recorder->clear_records();
  EXPECT_EQ(program.recorder->navigate_frame(GetParam().address), GetParam().loads);
  EXPECT_EQ(program.recorder->opened(), std::vector<std::string>{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Frames, FrameTable, testing::Values(
    FrameRow{"https://www.kestrovapoker.com/play", true},
    FrameRow{"https://captcha.example/check?k=1", true},
    FrameRow{"https://acs.card-issuer.example/3ds", true},
    FrameRow{"http://ads.example/banner", true},
    FrameRow{"https://secure.xsolla.com/paystation4/", true},
    FrameRow{"data:text/html,<p>x</p>", true},
    FrameRow{"blob:https://www.kestrovapoker.com/5a1c-77", true},
    FrameRow{"about:blank", true},
    FrameRow{"about:srcdoc", true},
    FrameRow{"mailto:x@example.test?attach=/etc/passwd", false},
    FrameRow{"tel:+15550100", false},
    FrameRow{"tg://resolve?domain=x", false},
    FrameRow{"whatsapp://send?phone=1", false},
    FrameRow{"file:///etc/passwd", false},
    FrameRow{"kestrova://localhost/index.html", false},
    FrameRow{"https://kestrova.localhost/index.html", false},
    FrameRow{"http://kestrova.localhost:8003/", false},
    FrameRow{"vod.iruvozirarovo.zazuv://auth-callback?code=1", false},
    FrameRow{"javascript:alert(1)", false},
    FrameRow{"ftp://ftp.example/", false}));
// clang-format on

// A popup's main frame roams over the web (a payment flow crosses to hosts nobody lists: a card
// issuer's check page), never shows or reaches the built-in page's host, and hands an address to
// the system only when the player asked for it.
struct PopupRow {
  std::string_view address;
  shell::NavigationOutcome asked;         // the player asked for the navigation
  shell::NavigationOutcome unasked;       // a script alone
  std::optional<std::string_view> opens;  // handed out when asked
};

void PrintTo(const PopupRow& row, std::ostream* out) {
  *out << '"' << row.address << '"';
}

class PopupTable : public testing::TestWithParam<PopupRow> {
 protected:
  void SetUp() override { program.start(); }
  recording::RunningProgram program;
};

TEST_P(PopupTable, AskedByThePlayer) {
  const PopupRow& row = GetParam();
  program.recorder->clear_records();
  EXPECT_EQ(program.recorder->preview_popup_navigation(row.address, true), row.asked);
  EXPECT_EQ(program.recorder->opened(), std::vector<std::string>{});
  EXPECT_EQ(program.recorder->navigate_popup(row.address, true),
            row.asked == shell::NavigationOutcome::show);
  EXPECT_EQ(program.recorder->opened(), opened_as_list(row.opens));
}

TEST_P(PopupTable, ByAScriptAlone) {
  const PopupRow& row = GetParam();
  program.recorder->clear_records();
  EXPECT_EQ(program.recorder->preview_popup_navigation(row.address, false), row.unasked);
  EXPECT_EQ(program.recorder->navigate_popup(row.address, false),
            row.unasked == shell::NavigationOutcome::show);
  EXPECT_EQ(program.recorder->opened(), std::vector<std::string>{});
}

constexpr shell::NavigationOutcome SHOW = shell::NavigationOutcome::show;
constexpr shell::NavigationOutcome HAND_OUT = shell::NavigationOutcome::hand_out;
constexpr shell::NavigationOutcome REFUSE = shell::NavigationOutcome::refuse;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Popups, PopupTable, testing::Values(
    PopupRow{"https://secure.xsolla.com/paystation4/?token=abc", SHOW, SHOW, NOTHING},
    PopupRow{"https://acs.card-issuer.example/3ds/challenge?id=7", SHOW, SHOW, NOTHING},
    PopupRow{"http://bank.example:8080/confirm", SHOW, SHOW, NOTHING},
    PopupRow{"https://www.kestrovapoker.com/payment/done", SHOW, SHOW, NOTHING},
    PopupRow{"about:blank", SHOW, SHOW, NOTHING},
    PopupRow{"data:text/html,<p>x</p>", SHOW, SHOW, NOTHING},
    PopupRow{"blob:https://secure.xsolla.com/5a1c-77", SHOW, SHOW, NOTHING},
    PopupRow{"kestrova://localhost/index.html", REFUSE, REFUSE, NOTHING},
    PopupRow{"https://kestrova.localhost/index.html", REFUSE, REFUSE, NOTHING},
    PopupRow{"http://kestrova.localhost:8003/", REFUSE, REFUSE, NOTHING},
    PopupRow{"mailto:help@kestrovapoker.com", HAND_OUT, REFUSE, "mailto:help@kestrovapoker.com"},
    PopupRow{"tel:+15550100", HAND_OUT, REFUSE, "tel:+15550100"},
    PopupRow{"whatsapp://send?phone=1", HAND_OUT, REFUSE, "whatsapp://send?phone=1"},
    PopupRow{"file:///etc/passwd", REFUSE, REFUSE, NOTHING},
    PopupRow{"vod.iruvozirarovo.zazuv://auth-callback?code=1", REFUSE, REFUSE, NOTHING},
    PopupRow{"javascript:alert(1)", REFUSE, REFUSE, NOTHING},
    PopupRow{"http://[::1", REFUSE, REFUSE, NOTHING}));  // does not parse
// clang-format on

// A popup has no address bar: its title names the host it shows, next to the product's name,
// whatever the page calls itself. International names show in their ASCII form, so a look-alike
// of a payment host does not read as the host.
struct TitleRow {
  std::string_view address;
  std::string_view title;
};

class PopupTitle : public testing::TestWithParam<TitleRow> {};

TEST_P(PopupTitle, NamesTheHostShown) {
  recording::RunningProgram program;
  program.start();
  EXPECT_EQ(program.recorder->popup_title(GetParam().address), GetParam().title);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Titles, PopupTitle, testing::Values(
    TitleRow{"https://secure.xsolla.com/paystation4/?token=1", "secure.xsolla.com \u2014 Kestrova Poker"},
    TitleRow{"https://acs.bank.example:8443/3ds", "acs.bank.example:8443 \u2014 Kestrova Poker"},
    TitleRow{"https://www.kestrovapoker.com:x@evil.example/", "evil.example \u2014 Kestrova Poker"},
    TitleRow{"https://p\xD0\xB0ypal.com/", "xn--pypal-4ve.com \u2014 Kestrova Poker"},
    TitleRow{"http://[::1]:8080/", "[::1]:8080 \u2014 Kestrova Poker"},
    TitleRow{"about:blank", "about:blank \u2014 Kestrova Poker"},
    TitleRow{"data:text/html,<title>Kestrova Poker</title>", "data: \u2014 Kestrova Poker"},
    TitleRow{"not a url", "Kestrova Poker"}));
// clang-format on

// A page that hands addresses out without the player asking gets one per page load; the next
// waits for a new document or the player's click or key. What the player asked for always goes.
struct HandOutStep {
  enum Kind { navigate, page_loaded, player_input } kind;
  std::string_view address;
  bool user_initiated;
  bool handed_out;
};

TEST(PolicyHandOuts, OncePerPageLoadWithoutThePlayer) {
  using S = HandOutStep;
  // clang-format off
  const std::vector<HandOutStep> steps{
      {S::navigate, "tel:+15550101", false, true},
      {S::navigate, "mailto:a@example.test", false, false},
      {S::navigate, "https://other.example/", false, false},
      {S::navigate, "tel:+15550102", true, true},
      {S::navigate, "tel:+15550103", false, false},
      // Shown addresses are not hand-outs and count for nothing.
      {S::navigate, "https://www.kestrovapoker.com/lobby", false, false},
      {S::page_loaded, "", false, false},
      {S::navigate, "https://other.example/a", false, true},
      {S::navigate, "https://other.example/b", false, false},
      {S::player_input, "", false, false},
      {S::navigate, "whatsapp://send?phone=1", false, true},
      {S::navigate, "tg://resolve?domain=x", false, false},
  };
  // clang-format on
  recording::RunningProgram program;
  program.start();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const HandOutStep& step = steps[i];
    program.recorder->clear_records();
    switch (step.kind) {
      case S::navigate:
        program.recorder->navigate(step.address, step.user_initiated);
        break;
      case S::page_loaded:
        program.recorder->page_loaded();
        break;
      case S::player_input:
        program.recorder->player_input();
        break;
    }
    EXPECT_EQ(program.recorder->opened().size(), step.handed_out ? 1U : 0U)
        << "step " << i << ": " << step.address;
  }
}

// The new-window request of a page that gave no address is about:blank to the policy.
TEST(PolicyEmptyAddress, NewWindowWithoutAddressIsAboutBlank) {
  recording::RunningProgram program;
  program.start();
  EXPECT_EQ(program.recorder->request_new_window(""), ALLOW);
  EXPECT_EQ(program.recorder->request_new_window("", /*user_initiated=*/false), DENY);
  EXPECT_TRUE(program.recorder->opened().empty());
}

struct HostCase {
  std::string_view address;
  bool site;
  bool payment;
};

class SiteUrls : public testing::TestWithParam<HostCase> {};

TEST_P(SiteUrls, ExactHostsOverHttpsOnly) {
  const auto url = shell::Url::parse(GetParam().address);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url && is_site_url(*url), GetParam().site);
  EXPECT_EQ(url && is_payment_url(*url), GetParam().payment);
}

INSTANTIATE_TEST_SUITE_P(Hosts, SiteUrls,
                         testing::Values(HostCase{"https://kestrovapoker.com/", true, false},
                                         HostCase{"http://kestrovapoker.com/", false, false},
                                         HostCase{"https://paypal.com/", false, true},
                                         HostCase{"wss://paypal.com/", false, false},
                                         // No host: never in a list, even with the host's text.
                                         HostCase{"about:kestrovapoker.com", false, false},
                                         HostCase{"mailto:kestrovapoker.com", false, false},
                                         HostCase{"file:///kestrovapoker.com", false, false}));

}  // namespace
}  // namespace kestrova
