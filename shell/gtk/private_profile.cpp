#include "shell/gtk/private_profile.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <utility>

namespace shell::gtk {
namespace {

constexpr mode_t PRIVATE_MASK = 077;
constexpr int WALK_OPEN_FOLDERS = 16;

std::atomic<mode_t> saved_player_umask{0};
std::atomic<bool> private_from_now{false};

int close_entry(const char* path, const struct stat* info, int kind, FTW* /*walk*/) {
  const bool folder_or_file = kind == FTW_F || kind == FTW_D || kind == FTW_DP;
  if (!folder_or_file || info->st_uid != ::geteuid()) return 0;
  if (!S_ISDIR(info->st_mode) && !S_ISREG(info->st_mode)) return 0;  // sockets, fifos: their own
  if ((info->st_mode & PRIVATE_MASK) == 0) return 0;
  // Never through a link: a name swapped for one since the walk saw it is left alone. What cannot
  // be changed stays as it is; the walk goes on.
  const int changed =
      ::fchmodat(AT_FDCWD, path, info->st_mode & 07777 & ~PRIVATE_MASK, AT_SYMLINK_NOFOLLOW);
  static_cast<void>(changed);
  return 0;
}

}  // namespace

void close_tree(const std::string& root) {
  // Depth first, so that a folder is closed after what is inside it has been reached.
  ::nftw(root.c_str(), close_entry, WALK_OPEN_FOLDERS, FTW_PHYS | FTW_MOUNT | FTW_DEPTH);
}

void close_trees_in_background(std::vector<std::string> roots) {
  std::thread([roots = std::move(roots)] {
    for (const std::string& root : roots) close_tree(root);
  }).detach();
}

mode_t keep_new_files_private() {
  const mode_t before = ::umask(PRIVATE_MASK);
  if (!private_from_now.exchange(true)) saved_player_umask = before;
  return saved_player_umask;
}

mode_t player_umask() {
  if (private_from_now) return saved_player_umask;
  // Read, not set and put back: another thread may be making a file this very moment.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:"))
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;  // a kernel that does not tell: the usual one
}

PlayerUmask::PlayerUmask() : private_mask_(::umask(player_umask())) {}

PlayerUmask::~PlayerUmask() {
  ::umask(private_mask_);
}

mode_t player_file_mode() {
  return 0666 & ~player_umask();
}

}  // namespace shell::gtk
