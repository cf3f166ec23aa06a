// The program's events as support reads them in the log: what happened to each link, navigation,
// window, permission and engine failure. Every address in these cases carries a secret (a login
// code, a session token); none of them may reach any file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "running_program.h"
#include "shell/event_log.h"

namespace kestrova::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The code value contains SECRET, so the single search at the end of each case catches it reaching
// any file.
constexpr std::string_view CODE_LINK = "vod.iruvozirarovo.zazuv://auth-callback?code=SECRET-CODE";
constexpr std::string_view SITE_WITH_TOKEN =
    "https://www.kestrovapoker.com/play?token=SECRET-TOKEN#t=SECRET-FRAGMENT";

// One scenario: the command line the program starts with, what the recorder then plays, and the
// log lines that must follow.
struct EventCase {
  std::string name;
  std::vector<std::string> command_line;  // after the program path
  // Runs after start(), before pending work is pumped and the log is flushed.
  std::function<void(Recorder&)> happen;
  std::vector<std::string> lines;  // each stands in the log (after the timestamp), in this order
};

class ProgramEvents : public testing::TestWithParam<EventCase> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the buffer must be writable
    // and the new folder's path is read back from it. A fresh folder per case keeps each case's
    // log apart.
    std::string pattern = (fs::temp_directory_path() / "kestrova-events-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The log is stopped before its folder is removed, so no writer is left on those files. The
    // error_code overload keeps a failed removal from throwing during teardown.
    shell::stop_event_log();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Joins every regular file found at any depth under the folder, so the checks do not depend on
  // the log's file names or layout.
  std::string everything() const {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }

  fs::path root_;
};

TEST_P(ProgramEvents, AreLoggedWithoutSecrets) {
  const EventCase& c = GetParam();
  RunningProgram program;
  std::vector<std::string> args{"/opt/kestrova/kestrova-poker"};
  args.insert(args.end(), c.command_line.begin(), c.command_line.end());
  program.recorder->set_command_line(args);
  // The state folder lies inside this case's temporary folder, which is the only place
  // everything() reads.
  program.recorder->set_state_folder(root_ / "kestrova-poker");
  program.start();
  c.happen(*program.recorder);
  // pump runs the work the events queued. The flush then waits up to ten seconds for the writer,
  // and the case stops here if it does not finish.
  program.recorder->pump();
  ASSERT_TRUE(shell::flush_event_log(10s));

  const std::string all = everything();
  std::size_t from = 0;
  for (const std::string& line : c.lines) {
    // Each expected line must stand whole: after the timestamp's closing "Z " and ending in a
    // newline. Searching from the previous match makes the listed order count.
    const std::size_t at = all.find("Z " + line + "\n", from);
    EXPECT_NE(at, std::string::npos) << "missing, in order: " << line << "\nin:\n" << all;
    // A missing line leaves the search position unchanged, so the lines after it are still looked
    // for in the rest of the text.
    if (at != std::string::npos) from = at;
  }
  // Covers every secret at once, whether it comes from a query, a fragment or a login code.
  EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
}

// The logged link keeps scheme, host and path. Its query, with the code, never appears.
const std::string LINK_LOGGED = "link=vod.iruvozirarovo.zazuv://auth-callback";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramEvents,
    testing::Values(
        EventCase{"start_link_waits_for_the_site",
                  {std::string(CODE_LINK)},
                  [](Recorder& r) { r.finish_load(SITE_WITH_TOKEN); },
                  {"link.received from=command-line " + LINK_LOGGED,
                   "link.queued reason=no-page " + LINK_LOGGED,
                   "page.loaded address=https://www.kestrovapoker.com/play",
                   "link.sent " + LINK_LOGGED + " from=queue", "link.delivered " + LINK_LOGGED}},
        EventCase{
            "second_launch_link_goes_to_the_showing_site",
            {},
            [](Recorder& r) {
              // The site page is shown first, so the link from the second launch is sent at once.
              // The logged argument count excludes the program path: two arguments give
              // arguments=1.
              r.finish_load(SITE_WITH_TOKEN);
              r.raise_second_launch({.args = {"/usr/bin/kestrova-poker", std::string(CODE_LINK)},
                                     .working_directory = "/home/p"});
            },
            {"hand-over.received arguments=1", "link.received from=second-launch " + LINK_LOGGED,
             "link.sent " + LINK_LOGGED, "link.delivered " + LINK_LOGGED}},
        EventCase{"desktop_link_of_another_host_is_dropped",
                  {},
                  [](Recorder& r) {
                    // A link whose host is not auth-callback is logged as received and then
                    // dropped.
                    r.raise_open_urls({"vod.iruvozirarovo.zazuv://login?code=SECRET-1"});
                  },
                  {"link.received from=desktop link=vod.iruvozirarovo.zazuv://login",
                   "link.dropped reason=not-a-login-link link=vod.iruvozirarovo.zazuv://login"}},
        EventCase{"link_on_the_start_page_waits",
                  {},
                  [](Recorder& r) {
                    // On the start page the reason is no-site-page, unlike no-page in the start-up
                    // case, where nothing had loaded yet.
                    r.finish_load("kestrova://localhost/index.html");
                    r.raise_open_urls({std::string(CODE_LINK)});
                  },
                  {"link.queued reason=no-site-page " + LINK_LOGGED}},
        EventCase{"page_refusing_the_link_keeps_it",
                  {},
                  [](Recorder& r) {
                    r.finish_load(SITE_WITH_TOKEN);
                    // The page answers false to the delivery script, so a link already logged as
                    // sent is queued again.
                    r.on_script_result([](const std::string&) { return std::string("false"); });
                    r.raise_open_urls({std::string(CODE_LINK)});
                  },
                  {"link.sent " + LINK_LOGGED, "link.queued reason=page-refused " + LINK_LOGGED}},
        EventCase{"other_web_address_is_handed_out",
                  {},
                  [](Recorder& r) { r.navigate("https://forum.example/t?session=SECRET-2"); },
                  {"navigation.handed-out to=https://forum.example/t"}},
        EventCase{"unknown_scheme_is_refused",
                  {},
                  [](Recorder& r) { r.navigate("ftp://files.example/a?SECRET-3"); },
                  {"navigation.refused to=ftp://files.example/a"}},
        EventCase{"hand_out_nobody_asked_for_is_refused",
                  {},
                  [](Recorder& r) {
                    // The same unasked hand-out is requested five times. The case only checks that
                    // the refusal line appears.
                    for (int i = 0; i < 5; ++i) {
                      r.navigate("https://ads.example/x?id=SECRET-4", /*user_initiated=*/false);
                    }
                  },
                  {"navigation.refused reason=unasked-hand-out to=https://ads.example/x"}},
        EventCase{"new_windows",
                  {},
                  [](Recorder& r) {
                    // In order: an own-site window not asked for by the player is refused, a
                    // payment host asked for opens inside the program, another web address is
                    // handed out, and a file address is refused for its scheme.
                    r.request_new_window("https://www.kestrovapoker.com/cashier?SECRET-5", false);
                    r.request_new_window("https://secure.xsolla.com/pay?t=SECRET-6", true);
                    r.request_new_window("https://news.example/a#SECRET-7", true);
                    r.request_new_window("file:///etc/passwd?SECRET-8", true);
                  },
                  {"new-window.refused reason=not-asked-by-the-player "
                   "to=https://www.kestrovapoker.com/cashier",
                   "new-window.opened to=https://secure.xsolla.com/pay",
                   "new-window.handed-out to=https://news.example/a",
                   "new-window.refused reason=scheme to=file:///etc/passwd"}},
        EventCase{"permissions",
                  {},
                  [](Recorder& r) {
                    // Notifications are put to the player. Any other kind is refused outright.
                    // Both lines carry the page address without its query.
                    r.request_permission(SITE_WITH_TOKEN, shell::PermissionKind::notifications);
                    r.request_permission(SITE_WITH_TOKEN, shell::PermissionKind::other);
                  },
                  {"permission.asked kind=notifications page=https://www.kestrovapoker.com/play",
                   "permission.refused kind=other page=https://www.kestrovapoker.com/play"}},
        EventCase{"crashed_page_is_loaded_again",
                  {},
                  [](Recorder& r) {
                    r.finish_load(SITE_WITH_TOKEN);
                    // The main window's page process dies after a site page has loaded. The log
                    // shows the event, then a reload of that page, logged without its query or
                    // fragment.
                    r.raise_engine_event(shell::EngineEvent::page_process_gone);
                  },
                  {"engine.event window=main event=page-process-gone",
                   "recovery window=main step=load-again "
                   "address=https://www.kestrovapoker.com/play done=yes"}}),
    [](const auto& entry) { return entry.param.name; });

}  // namespace
}  // namespace kestrova::recording
