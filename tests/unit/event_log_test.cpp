// The event log: what a line holds (never a secret), and the files on disk (bounded, private, and
// an unwritable folder costing the log only).
#include "shell/event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/log_line.h"
#include "shell/url/url.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-12-14T16:42:19.123Z
constexpr std::chrono::sys_time<std::chrono::milliseconds> WHEN{1797266539123ms};

// Parses an address for the cases that log a Url field. A text that does not parse throws, so a
// mistyped case fails loudly instead of logging something else.
shell::Url url(std::string_view text) {
  auto parsed = shell::Url::parse(text);
  if (!parsed) throw std::invalid_argument("not a URL: " + std::string(text));
  return *parsed;
}

// ---- one line --------------------------------------------------------------------------------

struct LineCase {
  // Also the gtest name of the instantiated case, so it must be made only of letters, digits and
  // underscores.
  std::string name;
  std::string event;
  // Passed unchanged to event_line. Each LogField does its own quoting and escaping when it is
  // built.
  std::vector<shell::LogField> fields;
  std::string line;  // without the timestamp and the space after it
};

class EventLine : public testing::TestWithParam<LineCase> {};

// Every line starts with WHEN rendered as a 24-character timestamp and a space, so a case spells
// out only the rest of the line.
TEST_P(EventLine, IsWrittenAs) {
  const LineCase& c = GetParam();
  EXPECT_EQ(shell::event_line(WHEN, c.event, c.fields), "2026-12-14T16:42:19.123Z " + c.line);
}

// Each case shows one rule of the line. A value is quoted when it has a space, is empty, or holds
// '=' or '"'. Control characters are escaped, so a line never breaks. Invalid UTF-8 is replaced.
// In a name, every character other than lowercase, digits, '.' and '-' becomes '_': "Link
// Received!" becomes "_ink__eceived_", and an empty name becomes "_". Url fields keep scheme,
// host, port and path, and addresses in free text lose their query and fragment. In the question
// case, "why?" and "(#)" stay while "#5" and "?b=c" go, leaving two spaces.
std::vector<LineCase> line_cases() {
  using F = shell::LogField;
  return {
      {"bare", "exit", {}, "exit\n"},
      {"words_and_numbers",
       "start",
       {F("version", "1.0.2"), F("tries", 3), F("maximized", true),
        F("big", std::uint64_t{1} << 40U)},
       "start version=1.0.2 tries=3 maximized=yes big=1099511627776\n"},
      {"quoted_when_needed",
       "fatal",
       {F("message", "Kestrova Poker could not start"), F("empty", ""), F("eq", "a=b"),
        F("quote", "say \"hi\""), F("backslash", "C:\\Users")},
       "fatal message=\"Kestrova Poker could not start\" empty=\"\" eq=\"a=b\" "
       "quote=\"say \\\"hi\\\"\" backslash=\"C:\\\\Users\"\n"},
      {"one_line_whatever_the_text",
       "engine.failed",
       {F("cause", "first\nsecond\r\tthird\x01\x7f"), F("separators",
                                                        "a\xE2\x80\xA8"
                                                        "b\xC2\x85"
                                                        "c")},
       "engine.failed cause=first\\nsecond\\r\\tthird\\x01\\x7F separators=a\\u2028b\\u0085c\n"},
      {"utf8_kept_and_invalid_bytes_replaced",
       "start",
       {F("language", "Deutsch, עברית"), F("bad", "a\xFF\xC3(b\xED\xA0\x80")},
       "start language=\"Deutsch, עברית\" bad=a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD"
       "\xEF\xBF\xBD\n"},
      {"names_are_words",
       "Link Received!",
       {F("from where", "desktop"), F("", 1)},
       "_ink__eceived_ from_where=desktop _=1\n"},
      {"login_link_keeps_scheme_and_host",
       "link.queued",
       {F("from", "second-launch"),
        F("link", url("vod.iruvozirarovo.zazuv://auth-callback/done?code=SECRET#state=S2"))},
       "link.queued from=second-launch link=vod.iruvozirarovo.zazuv://auth-callback/done\n"},
      {"site_address_keeps_scheme_host_path",
       "navigation.handed-out",
       {F("to", url("https://user:pw@www.kestrovapoker.com:8443/play/table?token=T#frag"))},
       "navigation.handed-out to=https://www.kestrovapoker.com:8443/play/table\n"},
      {"opaque_data_keeps_its_scheme_only",
       "new-window.refused",
       {F("a", url("data:text/html,<p>secret</p>")),
        F("b", url("javascript:steal(document.cookie)")),
        F("c", url("mailto:player@example.com?subject=x")), F("d", url("about:blank?x"))},
       "new-window.refused a=data: b=javascript: c=mailto: d=about:blank\n"},
      {"addresses_in_free_text_are_redacted",
       "download.failed",
       {F("cause",
          "Cannot open \"https://cdn.example/f.zip?sig=SECRET\" (file:///tmp/a?b), "
          "see https://x.example/p#tok. or data:text/plain,hello")},
       "download.failed cause=\"Cannot open \\\"https://cdn.example/f.zip\\\" "
       "(file:///tmp/a), see https://x.example/p. or data:\"\n"},
      {"broken_addresses_in_free_text_lose_their_query",
       "download.failed",
       {F("cause", "at https://exa mple.test/?k=SECRET and https://[::1/p?code=SECRET#x")},
       "download.failed cause=\"at https://exa/ mple.test/ and https://[::1/p\"\n"},
      {"questions_and_numbers_stay",
       "engine.failed",
       {F("cause", "why? (#) then #5 and a?b=c")},
       "engine.failed cause=\"why? (#) then  and a\"\n"},
      {"plain_words_with_colons_stay",
       "engine.failed",
       {F("cause", "error: code:404 at 12:30")},
       "engine.failed cause=\"error: code:404 at 12:30\"\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, EventLine, testing::ValuesIn(line_cases()),
                         [](const auto& info) { return info.param.name; });

// 600 copies of a two-byte character make 1200 bytes. A cut that lands inside a character must
// step back to a whole one before the ellipsis is added.
TEST(EventLine, LongValuesAreCutAtACharacter) {
  // "é" is two bytes: a cut in its middle would leave a broken character.
  std::string accents;
  for (int i = 0; i < 600; ++i) accents += "é";
  const shell::LogField field("v", accents);
  // The extra 3 bytes are the UTF-8 encoding of the appended "…".
  EXPECT_LE(field.value().size(), shell::MAX_LOG_VALUE_BYTES + 3);
  EXPECT_TRUE(field.value().ends_with("é…"));
}

// ---- the files -------------------------------------------------------------------------------

std::string read_text(const fs::path& path) {
  // Reads the whole file as raw bytes. A file that cannot be opened yields an empty string rather
  // than an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each '\n', so a final newline does not add an empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every byte the log left anywhere under `folder`.
std::string everything_under(const fs::path& folder) {
  std::string all;
  // Walks every folder below the root, so a secret in a rotated file or in a stray file would also
  // be found.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) all += read_text(entry.path());
  }
  return all;
}

class EventLogFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, which is why it gets the string's own writable buffer.
    std::string pattern = (fs::temp_directory_path() / "kestrova-log-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The logs folder sits three levels down and is not created here, so start_event_log must make
    // the whole chain unless a test prepares it.
    logs_ = root_ / "state" / "kestrova-poker" / "logs";
  }
  void TearDown() override {
    // The log is stopped before the folder is removed, so nothing writes into a folder that is
    // being deleted.
    shell::stop_event_log();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during teardown.
    fs::remove_all(root_, ignored);
  }

  fs::path root_;
  fs::path logs_;
};

TEST_F(EventLogFiles, ASecretOfALinkOrAPageNeverReachesAFile) {
  shell::start_event_log(logs_);
  const std::string link = "vod.iruvozirarovo.zazuv://auth-callback?code=LOGINCODE42#state=STATE77";
  const std::string page = "https://www.kestrovapoker.com/play?token=SESSIONTOKEN99#t=FRAG55";
  // Covers both paths: a Url field keeps its address without query or fragment, while a plain
  // string that contains an address is trimmed as free text.
  shell::log_event("link.received", {{"from", "command-line"}, {"link", url(link)}});
  shell::log_event("link.dropped", {{"reason", "too-long"}, {"link", link}});
  shell::log_event("navigation.refused",
                   {{"to", url(page)}, {"cause", "load of " + page + " failed"}});
  // Without a completed flush, finding no secret would prove nothing, so the test stops here if
  // the flush fails.
  ASSERT_TRUE(shell::flush_event_log(10s));

  const std::string all = everything_under(root_);
  for (const char* secret : {"LOGINCODE42", "STATE77", "SESSIONTOKEN99", "FRAG55"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in:\n" << all;
  }
  // These kept parts show the lines were written, so the missing secrets are not just a missing
  // log.
  EXPECT_NE(all.find("link=vod.iruvozirarovo.zazuv://auth-callback"), std::string::npos) << all;
  EXPECT_NE(all.find("to=https://www.kestrovapoker.com/play"), std::string::npos) << all;
}

TEST_F(EventLogFiles, LinesLoggedBeforeTheStartAreWrittenInOrder) {
  // Lines logged before the start are held and written once the log starts, ahead of later lines.
  shell::log_event("first");
  shell::log_event("second");
  shell::start_event_log(logs_);
  shell::log_event("third");
  ASSERT_TRUE(shell::flush_event_log(10s));
  const auto lines = lines_of(read_text(logs_ / shell::EVENT_LOG_FILE));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_TRUE(lines[0].ends_with(" first"));
  EXPECT_TRUE(lines[1].ends_with(" second"));
  EXPECT_TRUE(lines[2].ends_with(" third"));
}

TEST_F(EventLogFiles, KeepsTheNewestTwoFilesWorth) {
  constexpr std::uint64_t FILE_BYTES = 4096;
  // A small file limit makes the 1000 lines rotate the file many times.
  shell::start_event_log(logs_, {.file_bytes = FILE_BYTES});
  constexpr int LINES = 1000;  // about 50 bytes each: far more than two files hold
  for (int i = 0; i < LINES; ++i) shell::log_event("tick", {{"n", i}});
  ASSERT_TRUE(shell::flush_event_log(10s));

  const std::string current = read_text(logs_ / shell::EVENT_LOG_FILE);
  const std::string old = read_text(logs_ / shell::EVENT_LOG_OLD_FILE);
  EXPECT_LE(current.size(), FILE_BYTES);
  EXPECT_LE(old.size(), FILE_BYTES);
  // Exactly two entries remain in the folder, so older rotations are deleted, not kept under more
  // names.
  EXPECT_EQ(std::distance(fs::directory_iterator(logs_), fs::directory_iterator()), 2);

  // The old file then the current one: whole lines, consecutive, ending with the newest.
  const auto lines = lines_of(old + current);
  // Two 4096-byte files hold well over 100 of these lines, so a small count means lines went
  // missing.
  ASSERT_GT(lines.size(), 100U);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int expected = LINES - static_cast<int>(lines.size()) + static_cast<int>(i);
    EXPECT_TRUE(lines[i].ends_with(" tick n=" + std::to_string(expected))) << lines[i];
  }
}

TEST_F(EventLogFiles, ALaterRunAppendsAndRotatesWhatAnEarlierRunLeft) {
  shell::start_event_log(logs_, {.file_bytes = 200});
  // Counting the 24-character timestamp, this line takes 192 bytes and fits in the 200-byte file.
  // The next run's 35-byte line no longer fits, so the file this run leaves must be rotated to the
  // old name.
  shell::log_event("earlier-run", {{"text", std::string(150, 'a')}});
  // Stopping and starting again over the same folder stands in for a second run of the program.
  shell::stop_event_log();
  shell::start_event_log(logs_, {.file_bytes = 200});
  shell::log_event("later-run");
  ASSERT_TRUE(shell::flush_event_log(10s));
  EXPECT_NE(read_text(logs_ / shell::EVENT_LOG_OLD_FILE).find("earlier-run"), std::string::npos);
  EXPECT_NE(read_text(logs_ / shell::EVENT_LOG_FILE).find("later-run"), std::string::npos);
}

TEST_F(EventLogFiles, FoldersAndFilesArePrivateWhateverTheUmask) {
  // An earlier version's log folder open to others, and a file in it.
  fs::create_directories(logs_);
  ::chmod(logs_.c_str(), 0755);
  std::ofstream(logs_ / shell::EVENT_LOG_FILE) << "old\n";
  ::chmod((logs_ / shell::EVENT_LOG_FILE).c_str(), 0644);

  // Under umask 0022, files would be created as 0644 and folders as 0755. The old mask is saved so
  // it can be restored.
  const mode_t before = ::umask(0022);
  shell::start_event_log(logs_, {.file_bytes = 64});
  // With 64 bytes per file, ten lines force rotation, so a file newly created by the log is
  // checked as well as the one reopened.
  for (int i = 0; i < 10; ++i) shell::log_event("tick", {{"n", i}});  // rotates: a new file
  ASSERT_TRUE(shell::flush_event_log(10s));
  shell::stop_event_log();
  ::umask(before);

  // None of these three folders exists yet, so each must be created with private permissions.
  const fs::path fresh = root_ / "fresh" / "kestrova-poker" / "logs";
  ::umask(0022);
  shell::start_event_log(fresh);
  shell::log_event("tick");
  ASSERT_TRUE(shell::flush_event_log(10s));
  ::umask(before);

  // Only the permission bits are compared. A failed stat is recorded as a test failure, but the
  // lambda still returns.
  const auto mode = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(logs_), 0700U);
  EXPECT_EQ(mode(logs_ / shell::EVENT_LOG_FILE), 0600U);
  EXPECT_EQ(mode(logs_ / shell::EVENT_LOG_OLD_FILE), 0600U);
  // Checks every folder the log created, not only the last one in the chain.
  for (const fs::path& made : {root_ / "fresh", root_ / "fresh" / "kestrova-poker", fresh}) {
    EXPECT_EQ(mode(made), 0700U) << made;
  }
  EXPECT_EQ(mode(fresh / shell::EVENT_LOG_FILE), 0600U);
}

// A folder or file that cannot be written turns the log off; logging goes on answering at once.
struct UnwritableCase {
  std::string name;
  // Prepares a broken layout under the temporary root before the log starts.
  void (*spoil)(const fs::path& root, const fs::path& logs);
};

// Reuses the temporary root and the teardown of EventLogFiles, with one broken layout per
// parameter.
class UnwritableLog : public EventLogFiles, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableLog, CostsTheLogOnly) {
  GetParam().spoil(root_, logs_);
  shell::start_event_log(logs_);
  // Ten thousand lines check that logging keeps returning at once while no file can take them.
  for (int i = 0; i < 10000; ++i) shell::log_event("tick", {{"n", i}});
  // A log that turned itself off still reports a completed flush.
  EXPECT_TRUE(shell::flush_event_log(10s));
  // The test passes if there is no regular file, or if the file holds no tick line. read_text
  // follows a link, so the link case also checks its target.
  EXPECT_FALSE(fs::is_regular_file(logs_ / shell::EVENT_LOG_FILE) &&
               read_text(logs_ / shell::EVENT_LOG_FILE).find("tick") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableLog,
    testing::Values(UnwritableCase{"state_folder_is_a_file",
                                   [](const fs::path& root, const fs::path&) {
                                     // A regular file named "state" blocks the creation of every
                                     // folder below it.
                                     std::ofstream(root / "state") << "not a folder";
                                   }},
                    UnwritableCase{"logs_is_a_file",
                                   [](const fs::path&, const fs::path& logs) {
                                     // The parent is created, so the logs path itself is left as
                                     // an ordinary file.
                                     fs::create_directories(logs.parent_path());
                                     std::ofstream(logs) << "not a folder";
                                   }},
                    UnwritableCase{"log_file_is_a_folder",
                                   [](const fs::path&, const fs::path& logs) {
                                     // A folder in place of the log file, so opening it for
                                     // writing fails.
                                     fs::create_directories(logs / shell::EVENT_LOG_FILE);
                                   }},
                    UnwritableCase{"log_file_is_a_link",
                                   [](const fs::path& root, const fs::path& logs) {
                                     fs::create_directories(logs);
                                     std::ofstream(root / "elsewhere") << "";
                                     // The log file's name points to a file outside the logs
                                     // folder. Writing through the link would put tick lines into
                                     // that file.
                                     fs::create_symlink(root / "elsewhere",
                                                        logs / shell::EVENT_LOG_FILE);
                                   }},
                    UnwritableCase{"logs_belongs_to_another_user",
                                   [](const fs::path&, const fs::path& logs) {
                                     fs::create_directories(logs);
                                     // Running as root, permission bits would not stop writing, so
                                     // ownership goes to another user and group id instead.
                                     if (::geteuid() == 0) {
                                       ASSERT_EQ(::chown(logs.c_str(), 65534, 65534), 0);
                                     } else {
                                       ::chmod(logs.c_str(), 0500);  // not ours to write
                                     }
                                   }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
