// The client's own files in the player's state folder (the event log, the window's place): folders
// and files only the player may read. On Linux folders are 0700 and files 0600 whatever the umask,
// from the moment they exist; on Windows they inherit the per-user local application data folder's
// access list, which already admits only the user, the system and administrators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.h"

namespace shell {

// Makes the folder and any missing parent, each closed to others as it is made. An existing folder
// of ours that others may enter is closed; parents that already exist are left as they are.
Status make_private_folder(const std::filesystem::path& folder);

// A file opened for appending, made 0600 if missing and tightened to 0600 if it is open to others.
// Not a link (Linux): a link planted in the folder is refused. Moves only.
class AppendFile {
 public:
  static Result<AppendFile> open(const std::filesystem::path& path);
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // All of it or an error.
  Status write(std::string_view bytes);
  std::uint64_t size() const { return size_; }

 private:
  AppendFile() = default;
  void close();
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::uint64_t size_ = 0;
};

// Renames `from` to `to`, replacing `to` if it exists.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes the whole file through a temporary beside it, so that a reader finds the old text or the
// new one, never a part.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// A small file's text; nothing when it is missing, unreadable, not a plain file or longer than
// max_bytes.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes);

}  // namespace shell
