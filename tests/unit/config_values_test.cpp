// The configuration the shell is built with, and the empty page grants seen from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/page_capabilities.h"
#include "recording_platform.h"
#include "running_program.h"
#include "shell/capabilities.h"
#include "shell/config.h"

namespace kestrova {
namespace {

// APP_VERSION must agree with the SemanticVersion {1, 0, 2} expected from the built config in the
// next test.
TEST(ConfigValues, NamedValues) {
  EXPECT_EQ(PRODUCT_NAME, "Kestrova Poker");
  EXPECT_EQ(EXECUTABLE_NAME, "KestrovaPoker");
  EXPECT_EQ(APP_VERSION, "1.0.2");
  EXPECT_EQ(APP_IDENTIFIER, "vod.iruvozirarovo.zazuv");
  EXPECT_EQ(PACKAGE_NAME, "kestrova-poker");
  EXPECT_EQ(std::vector<std::string_view>(LINK_SCHEMES.begin(), LINK_SCHEMES.end()),
            std::vector<std::string_view>{"vod.iruvozirarovo.zazuv"});
  EXPECT_EQ(FRONTEND_DIR, "../offline");
  EXPECT_EQ(std::vector<std::string_view>(BUNDLE_ICONS.begin(), BUNDLE_ICONS.end()),
            (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png",
                                           "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_EQ(APP_ICON_ID, 32512);
}

// build_app_config returns a Result; if it fails, the assert prints the error message.
TEST(ConfigValues, RecordHandedToTheShell) {
  const shell::Result<shell::AppConfig> built = build_app_config();
  ASSERT_TRUE(built.has_value()) << built.error().message;
  const shell::AppConfig& config = *built;

  EXPECT_EQ(config.product_name, "Kestrova Poker");
  EXPECT_EQ(config.version, "1.0.2");
  EXPECT_EQ(config.identifier, "vod.iruvozirarovo.zazuv");
  EXPECT_EQ(config.identity.name, "Kestrova Poker");
  EXPECT_EQ(config.identity.version, (shell::SemanticVersion{1, 0, 2}));
  EXPECT_EQ(config.identity.package_name, "kestrova-poker");
  // No windows are declared here; the main window comes from the build_window call recorded in the
  // start-up tests.
  EXPECT_TRUE(config.declared_windows.empty());

  // Every security option is off or empty. Because capabilities is empty, page calls are refused,
  // as the PageCapabilities tests below check.
  EXPECT_FALSE(config.security.content_security_policy.has_value());
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_TRUE(config.security.extra_headers.empty());
  EXPECT_FALSE(config.security.file_protocol);
  EXPECT_FALSE(config.global_host_api);
  EXPECT_TRUE(config.capabilities.empty());
  EXPECT_EQ(config.runtime, shell::WebviewRuntime::installed);
  EXPECT_EQ(config.link_schemes, std::vector<std::string>{"vod.iruvozirarovo.zazuv"});

  // The default icon is whatever the platform reads from the icon group APP_ICON_ID.
  EXPECT_EQ(recording::last_icon_request(), 32512);
  ASSERT_TRUE(config.default_window_icon.has_value());
  EXPECT_EQ(config.default_window_icon.value_or(shell::WindowIcon{}).rgba,
            recording::test_icon().rgba);
}

TEST(ConfigValues, EmbedsTheBuiltInPages) {
  const shell::Result<shell::AppConfig> config = build_app_config();
  ASSERT_TRUE(config.has_value());
  std::vector<std::string_view> keys;
  for (const shell::EmbeddedAsset& asset : config->assets) keys.push_back(asset.key);
  // Only membership matters here, so the keys are sorted first; the assets test is the one that
  // checks table order.
  std::ranges::sort(keys);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"/error.html", "/icon.png", "/index.html",
                                                 "/pages.css", "/pages.js"}));
}

// Every page call is refused, whatever its command, window, web view or origin.
struct PageCallCase {
  std::string_view command;
  std::string_view window;
  std::string_view origin;
  bool from_local_page;
};

class PageCapabilities : public testing::TestWithParam<PageCallCase> {};

// The web view label copies the window label, so each case describes a call from the window's own
// web view.
shell::PageCall page_call(const PageCallCase& c) {
  return shell::PageCall{.command = c.command,
                         .window_label = c.window,
                         .webview_label = c.window,
                         .origin = c.origin,
                         .from_local_page = c.from_local_page};
}

TEST_P(PageCapabilities, GrantNothing) {
  EXPECT_FALSE(shell::is_page_call_allowed(PAGE_CAPABILITIES, page_call(GetParam())));
}

// The same question as the running main window asks it of the shell.
TEST_P(PageCapabilities, RefusedByTheMainWindow) {
  // The window record keeps the permission check the shell gave that window. ASSERT_TRUE makes
  // sure one is set before the test calls it.
  recording::RunningProgram program;
  program.start();
  const auto windows = program.recorder->windows();
  ASSERT_EQ(windows.size(), 1U);
  ASSERT_TRUE(windows[0].is_page_call_allowed);
  EXPECT_FALSE(windows[0].is_page_call_allowed(page_call(GetParam())));
}

// The cases vary command, origin and local-page flag, down to an all-empty call, to show that
// refusal depends on none of them.
INSTANTIATE_TEST_SUITE_P(
    AnyCall, PageCapabilities,
    testing::Values(PageCallCase{"link|get_current", "main", "kestrova://localhost", true},
                    PageCallCase{"link|get_current", "main", "https://www.kestrovapoker.com",
                                 false},
                    PageCallCase{"opener|open_url", "main", "https://kestrova.localhost", true},
                    PageCallCase{"opener|open_url", "main", "https://kestrovapoker.com", false},
                    PageCallCase{"event|listen", "main", "https://www.kestrovapoker.com", false},
                    PageCallCase{"window|close", "main", "kestrova://localhost", true},
                    PageCallCase{"app|version", "main", "https://secure.xsolla.com", false},
                    PageCallCase{"", "", "", false}));

}  // namespace
}  // namespace kestrova
