// Where the client's own files live on Linux.
#include "shell/gtk/state_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table: the three inputs handed to state_folder in its argument order, then the
// expected path text; name becomes the test's suffix through the generator at the end of the
// instantiation.
struct FolderCase {
  std::string name;
  std::string xdg_state_home;
  std::string home;
  std::string package;
  std::string folder;  // empty: none
};

class StateFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(StateFolder, Is) {
  const FolderCase& c = GetParam();
  // Comparing the path's string() lets an empty expected folder match an empty path. For example,
  // "/srv/state" with package "kestrova-poker" gives "/srv/state/kestrova-poker", and an empty
  // first argument falls back to "/home/p" plus ".local/state".
  EXPECT_EQ(shell::gtk::state_folder(c.xdg_state_home, c.home, c.package).string(), c.folder);
}

// Any package that is empty, is "..", or holds a slash yields no folder, as does having neither
// base absolute.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateFolder,
    testing::Values(
        FolderCase{"xdg_state_home", "/srv/state", "/home/p", "kestrova-poker",
                   "/srv/state/kestrova-poker"},
        FolderCase{"home_default", "", "/home/p", "kestrova-poker",
                   "/home/p/.local/state/kestrova-poker"},
        // The rules ignore a relative path: it would land wherever the program was started.
        FolderCase{"relative_xdg_ignored", "state", "/home/p", "kestrova-poker",
                   "/home/p/.local/state/kestrova-poker"},
        FolderCase{"nothing_absolute", "state", "home", "kestrova-poker", ""},
        FolderCase{"package_with_slash", "/srv/state", "/home/p", "../x", ""},
        FolderCase{"package_dot_dot", "/srv/state", "/home/p", "..", ""},
        FolderCase{"no_package", "/srv/state", "/home/p", "", ""}),
    [](const auto& entry) { return entry.param.name; });

}  // namespace
