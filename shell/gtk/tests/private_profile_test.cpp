// The player's profile on disk: an open tree left by an earlier version closed without following
// links out of it, and new files private from their first write while programs started for the
// player keep the player's umask.
#include "shell/gtk/private_profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

constexpr uid_t OTHER_UID = 4242;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class ProfileFolder : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    saved_umask = ::umask(022);
  }
  void TearDown() override {
    ::umask(saved_umask);
    fs::remove_all(root);
  }
  void file(const fs::path& path, mode_t mode, uid_t owner = ::geteuid()) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
    ::chmod(path.c_str(), mode);
    if (owner != ::geteuid()) {
      ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
  }
  void folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
  }
  fs::path root;
  mode_t saved_umask = 022;
};

TEST_F(ProfileFolder, AnOpenTreeIsClosedWithoutFollowingLinksOutOfIt) {
  const fs::path profile = root / "profile";
  const fs::path elsewhere = root / "elsewhere";
  folder(profile, 0755);
  folder(profile / "WebKitCache" / "Records", 0775);
  file(profile / "cookies.sqlite", 0644);
  file(profile / "WebKitCache" / "Records" / "entry", 0664);
  file(profile / "script", 0755);
  file(profile / "private", 0600);
  folder(elsewhere, 0755);
  file(elsewhere / "keys", 0644);
  fs::create_symlink(elsewhere / "keys", profile / "file-link");
  fs::create_symlink(elsewhere, profile / "folder-link");
  ::mkfifo((profile / "fifo").c_str(), 0644);
  const bool as_root = ::geteuid() == 0;
  if (as_root) file(profile / "theirs", 0644, OTHER_UID);

  close_tree(profile.string());

  const struct {
    fs::path path;
    mode_t after;
  } expected[] = {
      {profile, 0700},
      {profile / "WebKitCache", 0700},
      {profile / "WebKitCache" / "Records", 0700},
      {profile / "cookies.sqlite", 0600},
      {profile / "WebKitCache" / "Records" / "entry", 0600},
      {profile / "script", 0700},
      {profile / "private", 0600},
      {profile / "fifo", 0644},  // not a file that holds data: left as it is
      {elsewhere, 0755},         // reached through a link only: not the profile's
      {elsewhere / "keys", 0644},
  };
  for (const auto& entry : expected) {
    EXPECT_EQ(mode_of(entry.path), entry.after) << entry.path;
  }
  if (as_root) {
    EXPECT_EQ(mode_of(profile / "theirs"), 0644u) << "another user's file";
  }
}

TEST_F(ProfileFolder, AMissingTreeIsNoError) {
  close_tree((root / "absent").string());
}

TEST_F(ProfileFolder, NewFilesArePrivateAndThePlayersUmaskComesBackForHandOuts) {
  EXPECT_EQ(player_umask(), 022u) << "before: the current one";
  EXPECT_EQ(keep_new_files_private(), 022u);
  EXPECT_EQ(player_umask(), 022u);
  EXPECT_EQ(player_file_mode(), 0644u);

  const auto make = [&](const char* name) {
    const fs::path path = root / name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    EXPECT_GE(fd, 0);
    ::close(fd);
    return mode_of(path);
  };
  EXPECT_EQ(make("engine-file"), 0600u);
  ::mkdir((root / "engine-folder").c_str(), 0777);
  EXPECT_EQ(mode_of(root / "engine-folder"), 0700u);
  {
    const PlayerUmask for_a_hand_out;
    EXPECT_EQ(make("players-file"), 0644u);
  }
  EXPECT_EQ(make("engine-file-after"), 0600u);
  EXPECT_EQ(keep_new_files_private(), 022u) << "a second call keeps the player's, not ours";
}

}  // namespace
}  // namespace shell::gtk
