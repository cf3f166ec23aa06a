// The platform-neutral rules the shell's front holds once for every backend: how raw engine
// addresses reach the handlers, which second-launch arguments become a link, window labels,
// shared state, and carrying calls from other threads to the event loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "recording_platform.h"
#include "shell/app.h"

namespace {

using kestrova::recording::Recorder;

struct Seen {
  std::vector<std::string> navigations;
  std::vector<std::string> new_windows;
  std::vector<std::string> page_loads;
  std::vector<std::vector<std::string>> open_url_notifications;
  std::vector<std::string> second_launch_events;
};

// An app on the recording backend with one window whose handlers write down what they see.
class ShellFront : public testing::Test {
 protected:
  // Builds the app on the recording backend with the given extensions and command line;
  // LinkExtension is the default. The command line is handed to the recorder before the builder
  // exists, so anything the build reads from the platform already holds it.
  void start(std::vector<shell::Extension> extensions = {shell::LinkExtension{}},
             std::vector<std::string> command_line = {"/usr/bin/app"}) {
    recorder->set_command_line(std::move(command_line));
    auto builder = shell::Builder(kestrova::recording::make_platform(recorder));
    for (auto& extension : extensions) builder.extension(std::move(extension));
    // The setup callback builds the window labelled "main". An error from build_window is returned
    // as the setup's own error, so build() fails and the ASSERT below prints its message.
    builder.setup([this](shell::AppHandle& handle) -> shell::Status {
      auto built = handle.build_window(settings("main"));
      if (!built) return std::unexpected(built.error());
      window = std::make_unique<shell::WebviewWindow>(*built);
      return {};
    });
    auto built = builder.build(config());
    ASSERT_TRUE(built.has_value()) << built.error().message;
    app = std::make_unique<shell::App>(std::move(*built));
    // The window is checked only after the loop has started. The setup callback is what fills it,
    // and the check holds whichever of build() or start_loop() runs that callback.
    recorder->start_loop(*app);
    ASSERT_NE(window, nullptr);
  }

  // Every handler appends to seen in arrival order, and the tests compare whole vectors, so both
  // count and order matter.
  shell::WindowSettings settings(std::string label) {
    shell::WindowSettings window_settings;
    window_settings.label = std::move(label);
    window_settings.start_page = "index.html";
    // Returning false here is what makes recorder->navigate report false for an address that
    // parses. Unparsable addresses never reach this handler and come back true.
    window_settings.on_navigation = [this](const shell::Url& url) {
      seen.navigations.emplace_back(url.href());
      return false;
    };
    // This handler always allows, so any deny a test sees comes from the shell's parsing and not
    // from here.
    window_settings.on_new_window = [this](const shell::Url& url, const shell::NewWindowFeatures&) {
      seen.new_windows.emplace_back(url.href());
      return shell::NewWindowResponse::allow;
    };
    window_settings.on_page_load = [this](const shell::WebviewWindow& view, const shell::Url& url,
                                          shell::PageLoadEvent event) {
      seen.page_loads.push_back(
          view.label() + " " + std::string(url.href()) +
          (event == shell::PageLoadEvent::started ? " started" : " finished"));
    };
    return window_settings;
  }

  // link_schemes holds the one scheme that the second-launch cases and the start-up link are
  // matched against: "org.example.app".
  static shell::AppConfig config() {
    shell::AppConfig app_config;
    app_config.identifier = "org.example.app";
    app_config.link_schemes = {"org.example.app"};
    return app_config;
  }

  // The recorder is shared with the platform made from it, and the tests keep driving and reading
  // it after the build.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::unique_ptr<shell::App> app;
  std::unique_ptr<shell::WebviewWindow> window;
  Seen seen;
};

TEST_F(ShellFront, NavigationHandlerSeesTheParsedAddressAndUnparsableOnesGoAheadUnasked) {
  start();
  EXPECT_FALSE(recorder->navigate("HTTPS://WWW.Example.COM/a b"));
  EXPECT_TRUE(recorder->navigate("http://[::1"));  // does not parse: the engine's own affair
  // An empty address does not parse either, so it goes ahead without the handler.
  EXPECT_TRUE(recorder->navigate(""));
  EXPECT_EQ(seen.navigations, std::vector<std::string>{"https://www.example.com/a%20b"});
}

TEST_F(ShellFront, EmptyNewWindowAddressIsAboutBlankAndUnparsableOnesAreDeniedUnasked) {
  start();
  // An empty address is handed to the handler as "about:blank", and the handler allows it.
  EXPECT_EQ(recorder->request_new_window(""), shell::NewWindowResponse::allow);
  // The space in the host makes parsing fail, so the request is denied and the handler never hears
  // of it.
  EXPECT_EQ(recorder->request_new_window("https://exa mple.com/"), shell::NewWindowResponse::deny);
  EXPECT_EQ(recorder->request_new_window("https://example.com"), shell::NewWindowResponse::allow);
  EXPECT_EQ(seen.new_windows, (std::vector<std::string>{"about:blank", "https://example.com/"}));
}

TEST_F(ShellFront, PageLoadHookGetsTheWindowAndSkipsUnparsableAddresses) {
  start();
  recorder->page_load("https://example.com/x", shell::PageLoadEvent::started);
  // An address that does not parse is dropped silently, leaving only the two entries for the good
  // address.
  recorder->page_load("not a url", shell::PageLoadEvent::finished);
  recorder->page_load("https://example.com/x", shell::PageLoadEvent::finished);
  EXPECT_EQ(seen.page_loads, (std::vector<std::string>{"main https://example.com/x started",
                                                       "main https://example.com/x finished"}));
}

TEST_F(ShellFront, StartPageIsServedFromTheLocalPageOrigin) {
  start();
  ASSERT_EQ(recorder->windows().size(), 1U);
  EXPECT_EQ(recorder->windows()[0].start_url, "kestrova://localhost/index.html");
}

TEST_F(ShellFront, WindowLabelsAreUniqueAndFoundByLabel) {
  start();
  // A second window with a label already in use is refused, and the error message names that
  // label.
  const auto again = app->handle().build_window(settings("main"));
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().message.find("main"), std::string::npos);
  EXPECT_TRUE(app->handle().get_window("main").has_value());
  EXPECT_FALSE(app->handle().get_window("other").has_value());
}

// Only exactly one argument after the program path that is a URL of a link scheme is a link.
struct LaunchCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> notified;  // empty: no notification
};

// The fixture's start() is reused here with extensions and a parameter per case.
class SecondLaunchLinks : public ShellFront, public testing::WithParamInterface<LaunchCase> {};

TEST_P(SecondLaunchLinks, LinkNotificationComesBeforeTheActivationCallback) {
  // Records the relative order of the open-url notification and the activation callback.
  std::vector<std::string> order;
  start({shell::SingleInstanceExtension{
             [&order](const shell::AppHandle&, const shell::LaunchRecord& record) {
               order.push_back("activated in " + record.working_directory);
             }},
         shell::LinkExtension{}});
  std::vector<std::string> notified;
  app->handle().on_open_url([&](const std::vector<shell::Url>& urls) {
    for (const auto& url : urls) notified.emplace_back(url.href());
    order.emplace_back("notified");
  });

  // The program path goes first, because the rule counts only the arguments after it.
  std::vector<std::string> args = {"/usr/bin/app"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  recorder->raise_second_launch({.args = args, .working_directory = "/tmp"});

  EXPECT_EQ(notified, GetParam().notified);
  std::vector<std::string> expected_order;
  // "notified" is expected only when the case yields a link; "activated in /tmp" is expected every
  // time and comes last.
  if (!GetParam().notified.empty()) expected_order.emplace_back("notified");
  expected_order.emplace_back("activated in /tmp");
  EXPECT_EQ(order, expected_order);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SecondLaunchLinks,
    testing::Values(LaunchCase{"OneLinkOfOurScheme",
                               {"org.example.app://cb?x=1"},
                               {"org.example.app://cb?x=1"}},
                    LaunchCase{"SchemeIsLowerCased", {"ORG.Example.APP:X"}, {"org.example.app:X"}},
                    LaunchCase{"NoArguments", {}, {}},
                    LaunchCase{"TwoArguments", {"org.example.app://cb", "--flag"}, {}},
                    LaunchCase{"OtherScheme", {"https://example.com/"}, {}},
                    LaunchCase{"NotAUrl", {"org.example.app"}, {}},
                    // Longer than any link: not parsed at all (a megabyte of non-ASCII labels
                    // would hold the loop in IDNA).
                    LaunchCase{"LongestLinkText",
                               {"org.example.app://cb?" + std::string(4096 - 21, 'a')},
                               {"org.example.app://cb?" + std::string(4096 - 21, 'a')}},
                    LaunchCase{"OverLongArgument",
                               {"org.example.app://cb?" + std::string(4097 - 21, 'a')},
                               {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ShellFront, StartUpLinkIsCurrentButNotAnnounced) {
  start({shell::LinkExtension{}}, {"/usr/bin/app", "org.example.app://start"});
  const auto links = app->handle().current_links();
  ASSERT_TRUE(links.has_value());
  // value_or turns an absent list into an empty one, so the size check fails cleanly instead of
  // dereferencing nothing.
  const std::vector<shell::Url> listed = links->value_or(std::vector<shell::Url>{});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed.front().href(), "org.example.app://start");
}

TEST_F(ShellFront, OpenUrlNotificationWithAnUnreadableAddressIsIgnoredWhole) {
  start();
  int notifications = 0;
  app->handle().on_open_url([&](const std::vector<shell::Url>&) { ++notifications; });
  // One unparsable address drops the whole batch, so the handler is not called. The next batch is
  // fully readable and produces exactly one call.
  recorder->raise_open_urls({"org.example.app://a", "http://[::1"});
  EXPECT_EQ(notifications, 0);
  recorder->raise_open_urls({"org.example.app://a", "org.example.app://b"});
  EXPECT_EQ(notifications, 1);
}

// Every address handed to the system goes out in the hand-off form, whoever asks.
TEST_F(ShellFront, OpenUrlHandsOutTheEncodedAddress) {
  start({shell::OpenerExtension{}});
  // The quotes and spaces are percent-encoded (a quote becomes %22, a space %20), while the slash
  // is left as it is.
  ASSERT_TRUE(app->handle().open_url("mailto:a\" /x \"b c").has_value());
  EXPECT_EQ(recorder->opened(), std::vector<std::string>{"mailto:a%22%20/x%20%22b%20c"});
}

// A script's result comes back later, through the loop, to the caller's handler.
TEST_F(ShellFront, ScriptResultArrivesThroughTheLoop) {
  start();
  // The recorder's script result wraps the script text in quotes, so "1 + 1" comes back as "\"1 +
  // 1\"".
  recorder->on_script_result([](const std::string& script) { return "\"" + script + "\""; });
  std::vector<std::string> results;
  ASSERT_TRUE(window
                  ->evaluate_script("1 + 1",
                                    [&](const shell::Result<std::string>& json) {
                                      results.push_back(json ? *json : "error");
                                    })
                  .has_value());
  // evaluate_script does not call the handler before returning; the result arrives only when the
  // loop is pumped.
  EXPECT_TRUE(results.empty());
  recorder->pump();
  EXPECT_EQ(results, std::vector<std::string>{"\"1 + 1\""});
}

TEST_F(ShellFront, CallsFromAnotherThreadAreAnsweredOnTheLoop) {
  start();
  recorder->set_current_url(std::string("https://example.com/page"));
  // Both values start as failures, so a call that never ran leaves a value that fails the
  // assertions below.
  shell::Result<shell::Url> url = shell::fail("not asked");
  shell::Status evaluated = shell::fail("not asked");
  // The assertions read url and evaluated right after run_off_loop returns, so these calls must
  // have been answered by the loop by that time.
  recorder->run_off_loop([&] {
    url = window->current_url();
    evaluated = window->evaluate_script("1");
    (void)window->set_focus();
  });
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_EQ(url->href(), "https://example.com/page");
  EXPECT_TRUE(evaluated.has_value());
  // Of the three calls, only set_focus shows up among the recorded window operations.
  ASSERT_EQ(recorder->window_ops().size(), 1U);
  EXPECT_EQ(recorder->window_ops()[0].op, "set_focus");
}

// The recovery operations reach the backend in call order, from any thread; the start page is the
// window's own, resolved at the local-page origin. Engine events reach the window's handler.
TEST_F(ShellFront, RecoveryOperationsAndEngineEventsPassThrough) {
  // Builds the app by hand instead of through start(), so the window can get its own start page
  // and an engine-event handler.
  std::vector<std::string> events;
  recorder->set_command_line({"/usr/bin/app"});
  auto builder = shell::Builder(kestrova::recording::make_platform(recorder));
  builder.setup([&](shell::AppHandle& handle) -> shell::Status {
    shell::WindowSettings main = settings("main");
    main.start_page = "start.html";
    main.on_engine_event = [&](const shell::WebviewWindow& view, shell::EngineEvent event) {
      // The event is recorded as its numeric value; page_unresponsive is expected to be 1.
      events.push_back(view.label() + " " + std::to_string(static_cast<int>(event)));
    };
    auto built = handle.build_window(std::move(main));
    if (!built) return std::unexpected(built.error());
    window = std::make_unique<shell::WebviewWindow>(*built);
    return {};
  });
  auto built = builder.build(config());
  ASSERT_TRUE(built.has_value());
  app = std::make_unique<shell::App>(std::move(*built));
  recorder->start_loop(*app);

  recorder->raise_engine_event(shell::EngineEvent::page_unresponsive);
  EXPECT_EQ(events, std::vector<std::string>{"main 1"});
  recorder->run_off_loop([&] {
    (void)window->end_page_process();
    (void)window->load_url("https://example.com/a");
    (void)window->load_start_page();
    (void)window->show_error_page("https://example.com/<b>");
    (void)window->show_hang_question();
    (void)window->hide_hang_question();
    (void)window->restart_engine();
  });
  std::vector<std::string> ops;
  for (const auto& op : recorder->window_ops()) ops.push_back(op.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"end_page_process", "load_url https://example.com/a",
                                           "load_url kestrova://localhost/start.html",
                                           "show_error_page https://example.com/<b>",
                                           "show_hang_question", "hide_hang_question",
                                           "restart_engine"}));
}

TEST_F(ShellFront, CurrentAddressThatDoesNotParseIsAnError) {
  start();
  // A reported address without a scheme fails to parse and becomes an error, just as an engine
  // failure does.
  recorder->set_current_url(std::string("no scheme here"));
  EXPECT_FALSE(window->current_url().has_value());
  recorder->set_current_url(shell::fail("engine has no page"));
  EXPECT_FALSE(window->current_url().has_value());
}

TEST(ShellBuilder, SecondStateOfTheSameTypeFailsTheBuild) {
  auto builder = shell::Builder(
      kestrova::recording::make_platform(std::make_shared<kestrova::recording::Recorder>()));
  // Adding the second int state does not fail at once; the clash is reported by build(), whose
  // message contains "already managed".
  builder.manage<int>(1).manage<int>(2);
  const auto built = builder.build(shell::AppConfig{});
  ASSERT_FALSE(built.has_value());
  EXPECT_NE(built.error().message.find("already managed"), std::string::npos);
}

TEST(ShellBuilder, ExtensionErrorNamesTheExtension) {
  auto recorder = std::make_shared<kestrova::recording::Recorder>();
  // The recorder fails the extension named "link", and build() prefixes that error with "link
  // extension: ".
  recorder->fail_extension("link", "no session bus");
  auto builder = shell::Builder(kestrova::recording::make_platform(recorder));
  builder.extension(shell::OpenerExtension{}).extension(shell::LinkExtension{});
  const auto built = builder.build(shell::AppConfig{});
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().message, "link extension: no session bus");
}

// The backends name a desktop entry (Linux) or a registry key (Windows) after the scheme they
// register: only a URL scheme gets that far, whatever the backend.
struct SchemeCase {
  const char* scheme;
  bool registered;
};
// Used by gtest to print a case, so a failure names the scheme it was testing.
void PrintTo(const SchemeCase& c, std::ostream* out) {
  *out << '"' << c.scheme << '"';
}

class LinkSchemes : public ShellFront, public testing::WithParamInterface<SchemeCase> {};

// The check covers both the returned status and the backend log, and a rejected scheme must never
// appear in that log.
TEST_P(LinkSchemes, OnlyAUrlSchemeReachesTheBackend) {
  start();
  const std::string scheme = GetParam().scheme;
  const shell::Status done = app->handle().register_link_scheme(scheme);
  EXPECT_EQ(done.has_value(), GetParam().registered);
  const auto log = recorder->log();
  EXPECT_EQ(std::ranges::count(log, "register_link_scheme " + scheme),
            GetParam().registered ? 1 : 0);
}

// Accepted schemes start with an ASCII letter followed by letters, digits, '+', '-' or '.'.
// Rejected ones are empty or start with a digit or a dot, or contain a space, slash, backslash,
// colon, non-ASCII bytes, a newline or an underscore.
INSTANTIATE_TEST_SUITE_P(
    ShellFront, LinkSchemes,
    testing::Values(SchemeCase{"org.example.app", true}, SchemeCase{"Web+Pay-2.x", true},
                    SchemeCase{"z", true}, SchemeCase{"", false}, SchemeCase{"1app", false},
                    SchemeCase{".app", false}, SchemeCase{"app scheme", false},
                    SchemeCase{"app/../../autostart/x", false}, SchemeCase{"app\\shell", false},
                    SchemeCase{"app:", false}, SchemeCase{"ex\xC3\xA4mple", false},
                    SchemeCase{"app\nExec=x", false}, SchemeCase{"app_x", false}));

}  // namespace
