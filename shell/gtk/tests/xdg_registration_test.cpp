/*
 * Tests the helpers that register the client as a URL-scheme handler: quoting a path for a desktop
 * entry's Exec line, writing the whole entry, setting the scheme's default in mimeapps.list text,
 * and replacing a file atomically. The first three are pure text transforms, checked against whole
 * expected strings in parameterised tables. AtomicWriteTest works in a temporary folder, named by
 * process and test, that is removed before and after each test, so every test starts from nothing.
 */
#include "shell/gtk/xdg_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace shell::gtk {
namespace {

// argument is the raw path; written is a raw string literal, so its backslashes are exactly the
// bytes expected in the file.
struct ExecCase {
  const char* name;
  std::string argument;
  std::string written;  // as it stands in the file
};

class DesktopExecTest : public testing::TestWithParam<ExecCase> {};

// The path is wrapped in double quotes; a quote, backtick or dollar gets a backslash, and every
// backslash is then doubled. For example, a quote becomes a backslash and a quote, then two
// backslashes and a quote. Each percent sign is doubled, and a newline or tab becomes the
// two-character sequence \n or \t.
TEST_P(DesktopExecTest, QuotesThenEscapes) {
  EXPECT_EQ(desktop_exec_argument(GetParam().argument), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DesktopExecTest,
    testing::Values(ExecCase{"plain", "/usr/bin/kestrova-poker", R"("/usr/bin/kestrova-poker")"},
                    ExecCase{"space", "/opt/Kestrova Poker/run", R"("/opt/Kestrova Poker/run")"},
                    ExecCase{"quote_backtick_dollar", "/a\"b`c$d", R"("/a\\"b\\`c\\$d")"},
                    // One backslash in the path is four in the file.
                    ExecCase{"backslash", "/a\\b", R"("/a\\\\b")"},
                    ExecCase{"percent", "/a%u", R"("/a%%u")"},
                    ExecCase{"newline_and_tab", "/a\nb\tc", R"("/a\nb\tc")"}),
    [](const testing::TestParamInfo<ExecCase>& param_info) {
      // The case's name becomes the test's suffix, so it must keep to letters, digits and
      // underscores.
      return std::string(param_info.param.name);
    });

// The path is quoted as in the cases above and followed by %u. Each scheme becomes one
// x-scheme-handler entry, with a semicolon after every entry, the last included.
TEST(DesktopEntry, NamesTheExecutableAndEveryScheme) {
  const DesktopEntry entry{"Kestrova Poker", "/opt/k p/kestrova-poker", {"vod.a", "web+b"}};
  EXPECT_EQ(desktop_entry_text(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kestrova Poker\n"
            "Exec=\"/opt/k p/kestrova-poker\" %u\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/vod.a;x-scheme-handler/web+b;\n");
}

// before is the file's current text, empty when there is no file; after is the text expected back.
struct MimeappsCase {
  const char* name;
  std::string before;
  std::string after;
};

class MimeappsTest : public testing::TestWithParam<MimeappsCase> {};

TEST_P(MimeappsTest, UpdatesOnlyOurKey) {
  // Only the key x-scheme-handler/vod.x under [Default Applications] may change. An existing key
  // is replaced where it stands, and later copies of it are dropped. A missing key goes after the
  // group's last entry, ahead of any blank line before the next group. A missing group is appended
  // after a blank line, unless the text was empty. The same key under another group, or a longer
  // scheme such as vod.xy, is left as it is.
  EXPECT_EQ(update_mimeapps(GetParam().before, "vod.x", "vod.x.desktop"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MimeappsTest,
    testing::Values(
        MimeappsCase{"no_file", "",
                     "[Default Applications]\nx-scheme-handler/vod.x=vod.x.desktop\n"},
        MimeappsCase{"other_group_only", "[Added Associations]\ntext/plain=ed.desktop\n",
                     "[Added Associations]\ntext/plain=ed.desktop\n\n[Default Applications]\n"
                     "x-scheme-handler/vod.x=vod.x.desktop\n"},
        MimeappsCase{"key_replaced_in_place",
                     "# mine\n[Default Applications]\ntext/html=b.desktop\n"
                     "x-scheme-handler/vod.x=old.desktop\nx-scheme-handler/https=b.desktop\n",
                     "# mine\n[Default Applications]\ntext/html=b.desktop\n"
                     "x-scheme-handler/vod.x=vod.x.desktop\nx-scheme-handler/https=b.desktop\n"},
        MimeappsCase{"key_added_at_the_end_of_the_group",
                     "[Default Applications]\ntext/html=b.desktop\n\n[Added Associations]\na=b\n",
                     "[Default Applications]\ntext/html=b.desktop\n"
                     "x-scheme-handler/vod.x=vod.x.desktop\n\n[Added Associations]\na=b\n"},
        MimeappsCase{
            "same_key_in_another_group_untouched",
            "[Added Associations]\nx-scheme-handler/vod.x=a.desktop\n[Default Applications]\n",
            "[Added Associations]\nx-scheme-handler/vod.x=a.desktop\n[Default Applications]\n"
            "x-scheme-handler/vod.x=vod.x.desktop\n"},
        MimeappsCase{"repeated_key_collapsed",
                     "[Default Applications]\nx-scheme-handler/vod.x=a\nx-scheme-handler/vod.x=b\n",
                     "[Default Applications]\nx-scheme-handler/vod.x=vod.x.desktop\n"},
        MimeappsCase{"longer_scheme_is_another_key",
                     "[Default Applications]\nx-scheme-handler/vod.xy=a\n",
                     "[Default Applications]\nx-scheme-handler/vod.xy=a\n"
                     "x-scheme-handler/vod.x=vod.x.desktop\n"},
        MimeappsCase{"no_final_newline", "[Default Applications]\ntext/html=b.desktop",
                     "[Default Applications]\ntext/html=b.desktop\n"
                     "x-scheme-handler/vod.x=vod.x.desktop\n"}),
    [](const testing::TestParamInfo<MimeappsCase>& param_info) {
      return std::string(param_info.param.name);
    });

class AtomicWriteTest : public testing::Test {
 protected:
  // The process id and test name keep parallel runs and separate tests apart. Removing the folder
  // first clears whatever an earlier run left there.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrova-xdg-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Reads the whole file as text through its stream buffer, following a symbolic link like any
  // open.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path dir_;
};

// The missing a and b folders must be created. The second write replaces the first. Exactly one
// entry in the folder afterwards shows that no temporary file remains.
TEST_F(AtomicWriteTest, CreatesFoldersAndLeavesNoTemporaryFile) {
  const auto path = dir_ / "a" / "b" / "mimeapps.list";
  ASSERT_TRUE(write_file_atomically(path.string(), "one"));
  ASSERT_TRUE(write_file_atomically(path.string(), "two"));
  EXPECT_EQ(read(path), "two");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The link must survive as a link, and the text must land in its target. The write goes to the
// file the link names instead of putting a plain file in the link's place.
TEST_F(AtomicWriteTest, WritesThroughASymbolicLink) {
  std::filesystem::create_directories(dir_ / "dotfiles");
  std::ofstream(dir_ / "dotfiles" / "mimeapps.list") << "old";
  std::filesystem::create_symlink(dir_ / "dotfiles" / "mimeapps.list", dir_ / "mimeapps.list");
  ASSERT_TRUE(write_file_atomically((dir_ / "mimeapps.list").string(), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "mimeapps.list"));
  EXPECT_EQ(read(dir_ / "dotfiles" / "mimeapps.list"), "new");
}

// The two modes are 0600 and 0664. Masking with perms::mask compares only the permission bits
// after each replacement.
TEST_F(AtomicWriteTest, AReplacedFileKeepsItsMode) {
  using std::filesystem::perms;
  const auto path = dir_ / "mimeapps.list";
  for (const perms mode : {perms::owner_read | perms::owner_write,
                           perms::owner_read | perms::owner_write | perms::group_read |
                               perms::group_write | perms::others_read}) {
    // The folder must exist before ofstream can create the file in it; on the second round this
    // changes nothing.
    std::filesystem::create_directories(dir_);
    std::ofstream(path) << "old";
    std::filesystem::permissions(path, mode);
    ASSERT_TRUE(write_file_atomically(path.string(), "new"));
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(std::filesystem::status(path).permissions() & perms::mask, mode);
  }
}

// A regular file stands where a folder is needed, so the folder cannot be created and the call
// must report false.
TEST_F(AtomicWriteTest, FailsWhenTheFolderCannotBeMade) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(write_file_atomically((dir_ / "file" / "mimeapps.list").string(), "y"));
}

}  // namespace
}  // namespace shell::gtk
