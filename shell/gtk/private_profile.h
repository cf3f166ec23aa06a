// The player's session on disk is the player's alone: the engine's data (the cookies that keep the
// player signed in, local storage, cache) and the client's own files. Folders 0700 and files 0600
// whatever the umask, from the first write, as browsers keep their profiles; folders left open by
// an earlier version are closed at start (folders are made by shell/private_files.h). Plain POSIX:
// no toolkit needed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace shell::gtk {

// Takes every group and other permission off `root` and off every folder and file below it that
// this user owns. Links are neither followed nor changed (their own mode means nothing), so a link
// planted in the tree cannot turn the walk onto files elsewhere. A missing root is no error.
void close_tree(const std::string& root);

// Closes the trees on a thread of their own, so that a large cache left open by an earlier
// version costs the start nothing; files made meanwhile are private already
// (keep_new_files_private).
void close_trees_in_background(std::vector<std::string> roots);

// From this call on, every file and folder that this process or a process it starts makes (the
// engine's network and page processes among them) is private: umask 077, the way to reach files
// that the engine makes itself, with modes of its own choosing, from their first write. Returns
// the umask the player had, also kept for player_umask(). Called once, before the engine starts.
mode_t keep_new_files_private();

// The umask the process had before keep_new_files_private (the current one before that call).
mode_t player_umask();

// The player's umask while this object lives, for what is the player's to share and not the
// session's: a program started for the player (the default browser, a file manager) must not
// inherit the client's private umask for its own files.
class PlayerUmask {
 public:
  PlayerUmask();
  ~PlayerUmask();
  PlayerUmask(const PlayerUmask&) = delete;
  PlayerUmask& operator=(const PlayerUmask&) = delete;

 private:
  mode_t private_mask_;
};

// The mode a file the player keeps (a download) gets under the player's own umask.
mode_t player_file_mode();

}  // namespace shell::gtk
