// Which permission requests of the main window's pages reach the user, driven through the
// window's raw handler so that the shell's parsing is part of each row.
#include <gtest/gtest.h>

#include <string_view>

#include "running_program.h"
#include "shell/window.h"

namespace kestrova {
namespace {

using shell::PermissionDecision;
using shell::PermissionKind;
constexpr PermissionDecision ASK = PermissionDecision::ask_user;
constexpr PermissionDecision DENY = PermissionDecision::deny;
constexpr PermissionKind NOTIFY = PermissionKind::notifications;
constexpr PermissionKind OTHER = PermissionKind::other;
constexpr PermissionKind DOWNLOADS = PermissionKind::automatic_downloads;
constexpr PermissionDecision ALLOW = PermissionDecision::allow;

struct Row {
  std::string_view page;  // the address of what asks (window.h, PermissionHandler)
  PermissionKind kind;
  PermissionDecision expected;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << '"' << row.page << "\" "
       << (row.kind == NOTIFY      ? "notifications"
           : row.kind == DOWNLOADS ? "downloads"
                                   : "other");
}

class PermissionTable : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override { program.start(); }
  recording::RunningProgram program;
};

TEST_P(PermissionTable, Decides) {
  const Row& row = GetParam();
  EXPECT_EQ(program.recorder->request_permission(row.page, row.kind), row.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pages, PermissionTable, testing::Values(
    // The site's pages are asked about notifications, on either host, whatever the path.
    Row{"https://www.kestrovapoker.com/play?utm_source=windows_app", NOTIFY, ASK},
    Row{"https://kestrovapoker.com/", NOTIFY, ASK},
    Row{"HTTPS://WWW.KESTROVAPOKER.COM/lobby", NOTIFY, ASK},
    // ... and about nothing else.
    Row{"https://www.kestrovapoker.com/play", OTHER, DENY},
    // Not the site: never asked.
    Row{"http://www.kestrovapoker.com/play", NOTIFY, DENY},
    Row{"https://www.kestrovapoker.com:8443/play", NOTIFY, ASK},
    Row{"https://www.paypal.com/checkoutnow", NOTIFY, DENY},
    Row{"https://secure.xsolla.com/paystation", NOTIFY, DENY},
    Row{"https://www.kestrovapoker.com.example.test/", NOTIFY, DENY},
    Row{"https://evil.test/www.kestrovapoker.com", NOTIFY, DENY},
    Row{"kestrova://localhost/index.html", NOTIFY, DENY},
    Row{"about:blank", NOTIFY, DENY},
    Row{"", NOTIFY, DENY},
    Row{"https://[::1", NOTIFY, DENY},
    // WebView2 names the asking content's origin, without a path: the site's own, or a frame's.
    Row{"https://www.kestrovapoker.com", NOTIFY, ASK},
    Row{"https://kestrovapoker.com/", NOTIFY, ASK},
    Row{"https://ads.adnetwork.example", NOTIFY, DENY},
    Row{"https://www.kestrovapoker.com", OTHER, DENY},
    Row{"null", NOTIFY, DENY},
    // Several downloads in a row: the site's own pages only, each still asked about.
    Row{"https://www.kestrovapoker.com", DOWNLOADS, ALLOW},
    Row{"https://kestrovapoker.com/", DOWNLOADS, ALLOW},
    Row{"https://ads.adnetwork.example", DOWNLOADS, DENY},
    Row{"http://www.kestrovapoker.com", DOWNLOADS, DENY},
    Row{"null", DOWNLOADS, DENY}));
// clang-format on

}  // namespace
}  // namespace kestrova
