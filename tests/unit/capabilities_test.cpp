/*
 * Checks shell::is_page_call_allowed, which matches a PageCall (command, window label, web view
 * label, origin and local-page flag) against a list of Capability grants. With no grants every
 * call is refused, a grant allows a call only when all of its fields match together, and a
 * trailing "*" in an origin pattern matches any remainder.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/capabilities.h"

namespace {

// The last field marks this call as coming from the local page; SITE_CALL below comes from a
// remote site.
const shell::PageCall START_PAGE_CALL{"opener|open_url", "main", "main", "kestrova://localhost",
                                      true};
const shell::PageCall SITE_CALL{"links|current", "main", "main", "https://www.example.com", false};

TEST(PageCapabilities, NoGrantsRefuseEveryCall) {
  EXPECT_FALSE(shell::is_page_call_allowed({}, START_PAGE_CALL));
  EXPECT_FALSE(shell::is_page_call_allowed({}, SITE_CALL));
}

// One grant must cover the command for that window, web view and origin at once.
TEST(PageCapabilities, AGrantCoversOnlyWhatItNames) {
  const std::vector<shell::Capability> grants = {
      {{"main"}, {"*"}, false, {"https://www.example.com"}, {"links|current"}}};
  EXPECT_TRUE(shell::is_page_call_allowed(grants, SITE_CALL));

  auto other_command = SITE_CALL;
  other_command.command = "opener|open_url";
  auto other_window = SITE_CALL;
  other_window.window_label = "popup";
  auto other_origin = SITE_CALL;
  // The granted origin is a prefix of this one, so origins must match in full, not by prefix.
  other_origin.origin = "https://www.example.com.evil.test";
  auto local_page = SITE_CALL;
  // This variant differs from SITE_CALL only in the local-page flag, so the grant's false flag
  // refuses calls from the local page.
  local_page.from_local_page = true;
  for (const auto& call : {other_command, other_window, other_origin, local_page}) {
    EXPECT_FALSE(shell::is_page_call_allowed(grants, call))
        << call.command << " " << call.window_label << " " << call.origin;
  }
}

TEST(PageCapabilities, TrailingStarMatchesAnyRest) {
  const std::vector<shell::Capability> grants = {
      {{"*"}, {"*"}, false, {"https://www.example.com/*"}, {"links|current"}}};
  auto call = SITE_CALL;
  call.origin = "https://www.example.com/play";
  EXPECT_TRUE(shell::is_page_call_allowed(grants, call));
  call.origin = "https://www.example.co";
  EXPECT_FALSE(shell::is_page_call_allowed(grants, call));
}

}  // namespace
