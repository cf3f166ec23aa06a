#include "shell/gtk/scheme_registration.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace shell::gtk {
namespace {

struct ExecCase {
  const char* name;
  std::string argument;
  std::string written;  // as it stands in the file
};

class DesktopExecTest : public testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExecTest, QuotesOnlyWhatNeedsQuotesThenEscapes) {
  EXPECT_EQ(desktop_exec_argument(GetParam().argument), GetParam().written);
}

// What a desktop reads back from the entry (GLib's key file and shell parser, as GIO reads it) is
// the path that was written, whatever it holds.
TEST_P(DesktopExecTest, ReadsBackAsThePath) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kestrova-exec-" + std::to_string(::getpid()) + ".desktop");
  std::ofstream(path) << desktop_entry_text({"K", GetParam().argument, {"vod.a"}});
  EXPECT_EQ(desktop_entry_program(path.string()), GetParam().argument);
  std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DesktopExecTest,
    testing::Values(
        // No reserved character: bare, so that a reader which splits at the first space
        // (xdg-open's generic mode) runs the same command as GIO and KDE.
        ExecCase{"plain", "/usr/bin/kestrova-poker", "/usr/bin/kestrova-poker"},
        ExecCase{"unreserved_punctuation", "/opt/k+p/a=b,c@d[1]{2}!:%.x",
                 "/opt/k+p/a=b,c@d[1]{2}!:%%.x"},
        ExecCase{"non_ascii", "/home/zoë/Poker/kestrova-poker", "/home/zoë/Poker/kestrova-poker"},
        // Each reserved character makes the argument quoted.
        ExecCase{"space", "/opt/Kestrova Poker/run", R"("/opt/Kestrova Poker/run")"},
        ExecCase{"quote_backtick_dollar", "/a\"b`c$d", R"("/a\\"b\\`c\\$d")"},
        // One backslash in the path is four in the file.
        ExecCase{"backslash", "/a\\b", R"("/a\\\\b")"},
        ExecCase{"percent_with_space", "/a b%u", R"("/a b%%u")"},
        ExecCase{"newline_and_tab", "/a\nb\tc", R"("/a\nb\tc")"},
        ExecCase{"single_quote", "/it's/run", R"("/it's/run")"},
        ExecCase{"redirections_and_pipe", "/a>b<c|d", R"("/a>b<c|d")"},
        ExecCase{"tilde", "/home/~p/run", R"("/home/~p/run")"},
        ExecCase{"and_semicolon", "/a&b;c", R"("/a&b;c")"},
        ExecCase{"glob", "/a*b?c", R"("/a*b?c")"}, ExecCase{"hash", "/a#b", R"("/a#b")"},
        ExecCase{"parentheses", "/opt/Poker (x86)/run", R"("/opt/Poker (x86)/run")"}),
    [](const testing::TestParamInfo<ExecCase>& param_info) {
      return std::string(param_info.param.name);
    });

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

struct MimeappsCase {
  const char* name;
  std::string before;
  std::string after;
};

class MimeappsTest : public testing::TestWithParam<MimeappsCase> {};

TEST_P(MimeappsTest, UpdatesOnlyOurKey) {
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

// A path in the temporary folder named for the running test, with nothing there.
std::filesystem::path empty_test_folder(const std::string& prefix) {
  auto dir = std::filesystem::temp_directory_path() /
             (prefix + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  return dir;
}

// A folder with the program, a link to it, another program and a file that is not executable;
// PATH names the folder while a test runs.
class ProgramFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = empty_test_folder("kestrova-prog-");
    std::filesystem::create_directories(dir_ / "bin");
    for (const char* name : {"program", "other", "plain"}) {
      std::ofstream(dir_ / "bin" / name) << "#!/bin/sh\n";
      if (std::string(name) != "plain")
        std::filesystem::permissions(dir_ / "bin" / name, std::filesystem::perms::owner_all);
    }
    std::filesystem::create_symlink(dir_ / "bin" / "program", dir_ / "bin" / "link");
    const char* path = g_getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    g_setenv("PATH", (dir_ / "bin").c_str(), TRUE);
  }
  void TearDown() override {
    g_setenv("PATH", old_path_.c_str(), TRUE);
    std::filesystem::remove_all(dir_);
  }
  std::string program() const { return (dir_ / "bin" / "program").string(); }
  std::string entry(const std::string& exec, const char* name = "entry.desktop") const {
    const auto path = dir_ / name;
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=K\nExec=" << exec << "\n";
    return path.string();
  }
  std::filesystem::path dir_;
  std::string old_path_;
};

TEST_F(ProgramFolderTest, AnEntryRunsTheProgramByPathLinkOrName) {
  struct Case {
    std::string exec;
    bool runs_program;
  };
  const std::string bin = (dir_ / "bin").string();
  for (const Case& c :
       std::vector<Case>{{bin + "/program %u", true},
                         {"\"" + bin + "/program\" %u", true},  // quoted: GIO and KDE read it so
                         {bin + "/link %u", true},  // a package's /usr/bin link to its libexec file
                         {"link %u", true},         // a name looked up on PATH
                         {"program", true},
                         {bin + "/other %u", false},
                         {"other %u", false},
                         {bin + "/plain %u", false},    // not executable: nothing runs
                         {bin + "/missing %u", false},  // a removed program
                         {"missing %u", false},
                         {"\"" + bin + "/program %u", false},  // broken quoting
                         {"", false}}) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(program_is(desktop_entry_program(entry(c.exec)), program()), c.runs_program);
  }
  EXPECT_EQ(desktop_entry_program((dir_ / "none.desktop").string()), "");
  std::ofstream(dir_ / "no-exec.desktop") << "[Desktop Entry]\nType=Application\nName=K\n";
  EXPECT_EQ(desktop_entry_program((dir_ / "no-exec.desktop").string()), "");
}

TEST_F(ProgramFolderTest, OnlyAnEntryThatRunsTheProgramIsRemoved) {
  const std::string ours = entry("program %u", "ours.desktop");
  const std::string others = entry("other %u", "others.desktop");
  const std::string gone = entry((dir_ / "bin" / "missing").string() + " %u", "gone.desktop");
  std::filesystem::create_symlink(ours, dir_ / "linked.desktop");
  const std::string linked = (dir_ / "linked.desktop").string();

  for (const std::string& path : {linked, others, gone, (dir_ / "none.desktop").string()})
    EXPECT_TRUE(remove_entry_if_it_runs(path, program()));
  EXPECT_TRUE(std::filesystem::is_symlink(linked));
  EXPECT_TRUE(std::filesystem::exists(others));
  EXPECT_TRUE(std::filesystem::exists(gone));

  EXPECT_TRUE(remove_entry_if_it_runs(ours, program()));
  EXPECT_FALSE(std::filesystem::exists(ours));
}

class AtomicWriteTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = empty_test_folder("kestrova-xdg-"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path dir_;
};

TEST_F(AtomicWriteTest, CreatesFoldersAndLeavesNoTemporaryFile) {
  const auto path = dir_ / "a" / "b" / "mimeapps.list";
  ASSERT_TRUE(write_file_atomically(path.string(), "one"));
  ASSERT_TRUE(write_file_atomically(path.string(), "two"));
  EXPECT_EQ(read(path), "two");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(AtomicWriteTest, WritesThroughASymbolicLink) {
  std::filesystem::create_directories(dir_ / "dotfiles");
  std::ofstream(dir_ / "dotfiles" / "mimeapps.list") << "old";
  std::filesystem::create_symlink(dir_ / "dotfiles" / "mimeapps.list", dir_ / "mimeapps.list");
  ASSERT_TRUE(write_file_atomically((dir_ / "mimeapps.list").string(), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "mimeapps.list"));
  EXPECT_EQ(read(dir_ / "dotfiles" / "mimeapps.list"), "new");
}

TEST_F(AtomicWriteTest, AReplacedFileKeepsItsMode) {
  using std::filesystem::perms;
  const auto path = dir_ / "mimeapps.list";
  for (const perms mode : {perms::owner_read | perms::owner_write,
                           perms::owner_read | perms::owner_write | perms::group_read |
                               perms::group_write | perms::others_read}) {
    std::filesystem::create_directories(dir_);
    std::ofstream(path) << "old";
    std::filesystem::permissions(path, mode);
    ASSERT_TRUE(write_file_atomically(path.string(), "new"));
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(std::filesystem::status(path).permissions() & perms::mask, mode);
  }
}

TEST_F(AtomicWriteTest, FailsWhenTheFolderCannotBeMade) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  EXPECT_FALSE(write_file_atomically((dir_ / "file" / "mimeapps.list").string(), "y"));
}

}  // namespace
}  // namespace shell::gtk
