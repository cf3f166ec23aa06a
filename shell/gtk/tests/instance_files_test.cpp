// Where the single instance keeps its lock and socket: only a folder private to this user, short
// enough for a socket address, with safe fallbacks instead of failing or trusting another user's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/gtk/single_instance/instance_files.h"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* IDENTIFIER = "org.example.instance";
// A uid taken to be another user's; chown to it needs root, so the cases that use it set
// needs_root.
constexpr uid_t OTHER_UID = 4242;

// Which candidate runtime_dir is expected to return: the runtime folder, the name under temp_root,
// the state folder, or nothing.
enum class Chosen { xdg, temp, state, none };

// A private folder of the test's own; the cases build their environment inside it.
struct Scene {
  fs::path root;
  RuntimeEnvironment env;

  // Sets the mode with chmod after creating the folder, because creation's mode is reduced by the
  // umask; 01777, for one, would otherwise lose its sticky bit.
  std::string dir(const std::string& name, mode_t mode, uid_t owner) const {
    const fs::path path = root / name;
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    if (owner != ::geteuid()) {
      EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
    return path.string();
  }
  // The expected fallback name: with temp_root "/r/tmp" and uid 1000 it is
  // "/r/tmp/org.example.instance-1000".
  std::string temp_name() const {
    return env.temp_root + "/" + IDENTIFIER + "-" + std::to_string(env.uid);
  }
  // Built here from env.home rather than through state_folder, so the case checks the path itself.
  std::string state_dir() const { return env.home + "/.local/state/" + IDENTIFIER; }
};

struct FolderCase {
  const char* name;
  bool needs_root;  // another user's folder can only be made by root
  // Changes the scene's environment or files before the call; `chosen` is the result the case
  // expects.
  std::function<void(Scene&)> arrange;
  Chosen chosen;
};

class RuntimeFolder : public testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    // Skipped before mkdtemp, so a non-root run never creates a folder for a case it cannot
    // arrange.
    if (GetParam().needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to chown";
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable array, and
    // creates the folder with mode 0700.
    char pattern[] = "/tmp/kestrova-rtdir-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scene.root = pattern;
    scene.env.uid = ::geteuid();
    // A sticky, world-writable root like /tmp, with a private home and runtime folder, so
    // PrivateRuntimeDir needs no arranging.
    scene.env.temp_root = scene.dir("tmp", 01777, ::geteuid());
    scene.env.home = scene.dir("home", 0700, ::geteuid());
    scene.env.xdg_runtime_dir = scene.dir("run", 0700, ::geteuid());
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(scene.root, ignored);
  }
  Scene scene;
};

TEST_P(RuntimeFolder, UsesOnlyAPrivateFolderOfThisUser) {
  GetParam().arrange(scene);
  const Result<std::string> dir = runtime_dir(IDENTIFIER, scene.env);
  switch (GetParam().chosen) {
    case Chosen::xdg:
      // value_or turns a missing result into "failed" in the mismatch message instead of throwing.
      EXPECT_EQ(dir.value_or("failed"), scene.env.xdg_runtime_dir);
      break;
    case Chosen::temp:
      EXPECT_EQ(dir.value_or("failed"), scene.temp_name());
      break;
    case Chosen::state:
      EXPECT_EQ(dir.value_or("failed"), scene.state_dir());
      break;
    case Chosen::none:
      // The message is streamed only when the expectation fails, which happens only when dir holds
      // a value, so *dir is valid there.
      EXPECT_FALSE(dir.has_value()) << *dir;
      break;
  }
  // Any folder that is chosen must pass is_private_dir for this uid, and the socket path inside it
  // must fit a socket address.
  if (dir) {
    EXPECT_TRUE(is_private_dir(*dir, scene.env.uid)) << *dir;
    EXPECT_TRUE(socket_address(*dir + "/" + IDENTIFIER + "-sic").has_value());
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, RuntimeFolder, testing::Values(
    FolderCase{"PrivateRuntimeDir", false, [](Scene&) {}, Chosen::xdg},
    FolderCase{"Unset", false, [](Scene& s) { s.env.xdg_runtime_dir.clear(); }, Chosen::temp},
    FolderCase{"Relative", false, [](Scene& s) { s.env.xdg_runtime_dir = "run"; }, Chosen::temp},
    FolderCase{"Missing", false,
               [](Scene& s) { s.env.xdg_runtime_dir = (s.root / "gone").string(); }, Chosen::temp},
    // A shared sticky folder: another user could hold the lock and read the launches.
    FolderCase{"SharedStickyFolder", false,
               [](Scene& s) { s.env.xdg_runtime_dir = s.dir("shared", 01777, ::geteuid()); },
               Chosen::temp},
    FolderCase{"GroupReadable", false,
               [](Scene& s) { s.env.xdg_runtime_dir = s.dir("group", 0750, ::geteuid()); },
               Chosen::temp},
    // Inherited after su: the other user's runtime folder.
    FolderCase{"OtherUsersFolder", true,
               [](Scene& s) { s.env.xdg_runtime_dir = s.dir("theirs", 0700, OTHER_UID); },
               Chosen::temp},
    FolderCase{"LinkToAPrivateFolder", false,
               [](Scene& s) {
                 // Even a link to the already private runtime folder is passed over, and the temp
                 // name is expected instead.
                 const fs::path link = s.root / "link";
                 fs::create_directory_symlink(s.env.xdg_runtime_dir, link);
                 s.env.xdg_runtime_dir = link.string();
               },
               Chosen::temp},
    // Past the socket address limit.
    FolderCase{"TooLongForASocket", false,
               [](Scene& s) { s.env.xdg_runtime_dir = s.dir(std::string(100, 'r'), 0700, ::geteuid()); },
               Chosen::temp},
    // The temporary name made first by somebody else: the user's own state folder instead.
    FolderCase{"TempNameTakenByAnotherUser", true,
               [](Scene& s) {
                 // With no runtime folder the temp name comes next; here it already exists,
                 // private but owned by OTHER_UID.
                 s.env.xdg_runtime_dir.clear();
                 fs::create_directory(s.temp_name());
                 ::chmod(s.temp_name().c_str(), 0700);
                 EXPECT_EQ(::chown(s.temp_name().c_str(), OTHER_UID, OTHER_UID), 0);
               },
               Chosen::state},
    FolderCase{"TempNameOpenToOthers", false,
               [](Scene& s) {
                 s.env.xdg_runtime_dir.clear();
                 // Owned by this user but open to all (0777), so it is expected to be passed over
                 // as well.
                 fs::create_directory(s.temp_name());
                 ::chmod(s.temp_name().c_str(), 0777);
               },
               Chosen::state},
    FolderCase{"TempNameIsALink", false,
               [](Scene& s) {
                 s.env.xdg_runtime_dir.clear();
                 // The temp name as a link, even to a private folder of this user's, is passed
                 // over too.
                 fs::create_directory_symlink(s.dir("elsewhere", 0700, ::geteuid()), s.temp_name());
               },
               Chosen::state},
    FolderCase{"OwnStateFolderIsClosedToOthers", false,
               [](Scene& s) {
                 s.env.xdg_runtime_dir.clear();
                 // A temp_root that does not exist rules out the temp name; the state folder
                 // starts at 0755, yet the check after the switch requires it to be private.
                 s.env.temp_root = (s.root / "no-such-tmp").string();
                 fs::create_directories(s.state_dir());
                 ::chmod(s.state_dir().c_str(), 0755);
               },
               Chosen::state},
    FolderCase{"NothingPrivateAnywhere", true,
               [](Scene& s) {
                 s.env.xdg_runtime_dir.clear();
                 // No runtime folder, no temp root, and a state folder owned by another user, so
                 // no result is expected.
                 s.env.temp_root = (s.root / "no-such-tmp").string();
                 fs::create_directories(s.state_dir());
                 EXPECT_EQ(::chown(s.state_dir().c_str(), OTHER_UID, OTHER_UID), 0);
               },
               Chosen::none},
    FolderCase{"NoHomeAndNoTemp", false,
               [](Scene& s) {
                 s.env.xdg_runtime_dir.clear();
                 s.env.temp_root = (s.root / "no-such-tmp").string();
                 // With home empty the state folder cannot be found either, so nothing is left.
                 s.env.home.clear();
               },
               Chosen::none}),
    [](const testing::TestParamInfo<FolderCase>& folder) { return std::string(folder.param.name); });
// clang-format on

}  // namespace
}  // namespace shell::gtk
