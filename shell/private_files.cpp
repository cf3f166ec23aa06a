/*
 * Creates the client's folders and files so that only the current user can read them, with one
 * code path per platform chosen at compile time. make_private_folder walks up to the first
 * existing ancestor, then makes each missing folder outermost first through make_one_folder; on
 * Linux, close_folder then checks the owner and strips group and other rights. AppendFile owns one
 * open descriptor or handle and counts the size as the file's length at open plus every byte
 * written since. write_file_atomically writes a sibling ".new" file, flushes it to disk and
 * renames it over the target with replace_file. read_small_file gives nothing for any file over a
 * size limit, before reading a byte.
 */
#include "shell/private_files.h"

#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace shell {
namespace {

// Quotes a path for error messages, e.g. /tmp/a becomes '/tmp/a'; the UTF-8 bytes are copied as
// char because u8string holds char8_t.
std::string describe(const std::filesystem::path& path) {
  // UTF-8 also on Windows, where string() would use the ANSI code page (and may throw).
  const std::u8string utf8 = path.u8string();
  std::string text(1, '\'');
  text.append(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  text += '\'';
  return text;
}

#ifdef _WIN32

// Turns a GetLastError code into the system's message text through the standard system_category.
std::string system_error_text(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

// Makes one folder with the default security descriptor, so it inherits its parent's access list.
// A name that already exists counts as success only when it is a directory; a file of that name,
// or any other error, fails with the CreateDirectoryW error code.
Status make_one_folder(const std::filesystem::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr) != 0) return {};
  // Read at once, before GetFileAttributesW can overwrite the last error that the message reports.
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {};
    }
  }
  return fail("cannot make the folder " + describe(folder) + ": " + system_error_text(error));
}

#else

// Text for the current errno, so it has to be read right after the failing call.
std::string errno_text() {
  return std::strerror(errno);
}

// An existing folder of ours open to others is closed; one of somebody else's is refused.
Status close_folder(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat, not stat, so a symbolic link at the folder's path is seen as a link and refused by the
  // directory check rather than followed.
  if (::lstat(folder.c_str(), &info) != 0) {
    return fail("cannot read " + describe(folder) + ": " + errno_text());
  }
  if (!S_ISDIR(info.st_mode)) return fail(describe(folder) + " is not a folder");
  // A folder owned by another user is refused rather than used, since its owner keeps full control
  // of it.
  if (info.st_uid != ::geteuid()) return fail(describe(folder) + " belongs to another user");
  // 077 are the group and other bits: mode 0755 has 055 set and is changed to 0700, while 0700 or
  // 0500 has none and is left as it is.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail("cannot close " + describe(folder) + ": " + errno_text());
  }
  return {};
}

Status make_one_folder(const std::filesystem::path& folder) {
  // mkdir applies the umask, which can only take rights away from 0700.
  if (::mkdir(folder.c_str(), 0700) == 0) return close_folder(folder);
  // An existing path is accepted here; make_private_folder runs close_folder on the requested
  // folder afterwards, and parents are left as found.
  if (errno == EEXIST) return {};
  return fail("cannot make the folder " + describe(folder) + ": " + errno_text());
}

// The file's mode as made: 0600 whatever the umask, and an older file open to others closed.
Status close_file(int fd, const std::filesystem::path& path) {
  struct stat info {};
  // fstat on the descriptor, so the checks apply to the file actually opened, whatever the path
  // names by now.
  if (::fstat(fd, &info) != 0) return fail("cannot read " + describe(path) + ": " + errno_text());
  if (!S_ISREG(info.st_mode)) return fail(describe(path) + " is not a plain file");
  // Only the 0777 permission bits are compared: 0644 or 0400 is set to 0600, and setuid or sticky
  // bits alone cause no change.
  if ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
    return fail("cannot close " + describe(path) + ": " + errno_text());
  }
  return {};
}

#endif

}  // namespace

// An empty path is refused. For a/b/c with only a existing, missing becomes [a/b/c, a/b], and the
// reverse walk makes a/b and then a/b/c.
Status make_private_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return fail("no folder");
  // The missing parents, outermost first.
  std::vector<std::filesystem::path> missing;
  // The error_code overload keeps exists from throwing; an error reads as false, so an ancestor
  // that cannot be examined is treated as missing and its own make step reports what happens.
  std::error_code error;
  for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
       at = at.parent_path()) {
    missing.push_back(at);
    // The root is its own parent, so this ends the walk when even the root is reported missing.
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (auto made = make_one_folder(*at); !made) return made;
  }
#ifdef _WIN32
  // Checks the final folder again, covering the case where it already existed and the loop made
  // nothing: success only if it is a directory.
  return make_one_folder(folder);
#else
  // The final folder always gets the type, owner and mode checks, whether it was just made or
  // already existed.
  return close_folder(folder);
#endif
}

// ---- AppendFile -----------------------------------------------------------------------------

AppendFile::AppendFile(AppendFile&& other) noexcept
#ifdef _WIN32
    : handle_(std::exchange(other.handle_, nullptr)),
#else
    : fd_(std::exchange(other.fd_, -1)),
#endif
      size_(other.size_) {
}

// Releases this object's own descriptor before taking the other's; the source is left closed, so
// its destructor does nothing, and its size is copied, not reset.
AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
#ifdef _WIN32
    handle_ = std::exchange(other.handle_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
#endif
    size_ = other.size_;
  }
  return *this;
}

AppendFile::~AppendFile() {
  close();
}

#ifdef _WIN32

// OPEN_ALWAYS creates the file when missing and opens it otherwise; with FILE_APPEND_DATA as the
// only write right, every write goes to the end. The size stays 0 if GetFileSizeEx fails.
Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
  // Readers (support opening the log while the client runs) may look; the rotation renames the
  // file only after this handle is closed.
  HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return fail("cannot open " + describe(path) + ": " + system_error_text(GetLastError()));
  }
  AppendFile file;
  file.handle_ = handle;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) != 0) file.size_ = static_cast<std::uint64_t>(size.QuadPart);
  return file;
}

Status AppendFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // At most 1 MiB (1 << 20 bytes) per call, so the length always fits the DWORD that WriteFile
    // takes; 3 MiB goes out in three calls.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20U));
    // A call that reports zero bytes is a failure, so the loop cannot spin without progress.
    if (WriteFile(handle_, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
      return fail("cannot write: " + system_error_text(GetLastError()));
    }
    size_ += written;
    bytes.remove_prefix(written);
  }
  return {};
}

// Resets the handle so that a second close, or the destructor after a move, does nothing.
void AppendFile::close() {
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // MOVEFILE_REPLACE_EXISTING lets the rename overwrite a target that already exists.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    return fail("cannot rename " + describe(from) + ": " + system_error_text(GetLastError()));
  }
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  // CREATE_ALWAYS below truncates any stale temporary, and share mode 0 keeps others from opening
  // it while it is written.
  temporary += L".new";
  HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return fail("cannot write " + describe(temporary) + ": " + system_error_text(GetLastError()));
  }
  DWORD written = 0;
  // The write counts as whole only when every byte went out and FlushFileBuffers pushed them to
  // disk, before the rename makes them visible.
  const bool whole =
      WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
      written == bytes.size() && FlushFileBuffers(handle) != 0;
  // Taken before CloseHandle, which may change the last error.
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!whole) {
    // A failed temporary is deleted, and the target is left untouched.
    DeleteFileW(temporary.c_str());
    return fail("cannot write " + describe(temporary) + ": " + system_error_text(error));
  }
  return replace_file(temporary, path);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // Shares reading only, so while a writer holds the file open this fails and the result is
  // nothing. Only disk files qualify; a size over max_bytes or a short read also gives nothing.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> text;
  LARGE_INTEGER size{};
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) != 0 &&
      size.QuadPart >= 0 && static_cast<std::uint64_t>(size.QuadPart) <= max_bytes) {
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips ReadFile and yields an empty string, not nothing.
    if (bytes.empty() ||
        (ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) != 0 &&
         read == bytes.size())) {
      text = std::move(bytes);
    }
  }
  CloseHandle(handle);
  return text;
}

#else

// O_APPEND makes each write land at the end; O_NOFOLLOW refuses a link as the last component; 0600
// only applies when the file is created, and close_file then sets it whatever the umask or the
// file's age.
Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("cannot open " + describe(path) + ": " + errno_text());
  AppendFile file;
  file.fd_ = fd;
  // file already owns fd here, so returning the error closes it through the destructor.
  if (auto closed = close_file(fd, path); !closed) return std::unexpected(closed.error());
  struct stat info {};
  // The size stays 0 if fstat fails.
  if (::fstat(fd, &info) == 0) file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

// Loops until every byte is out: a write cut short by a signal (EINTR) is retried, a partial write
// advances the view, and a zero return is a failure.
Status AppendFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail("cannot write: " + errno_text());
    size_ += static_cast<std::uint64_t>(written);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void AppendFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// rename replaces an existing target in one step when both names are on the same file system.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return fail("cannot rename " + describe(from) + ": " + errno_text());
  }
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".new";
  // A stale temporary (a crash between write and rename) is replaced, never followed.
  ::unlink(temporary.c_str());
  // O_EXCL fails if anything appeared at the name after the unlink, so the descriptor is always a
  // file this call created.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("cannot write " + describe(temporary) + ": " + errno_text());
  // close_file seeds the status; if it fails, the write loop and the fsync are skipped and the
  // temporary is unlinked.
  Status written = close_file(fd, temporary);
  for (std::string_view rest = bytes; written && !rest.empty();) {
    const ssize_t count = ::write(fd, rest.data(), rest.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      written = fail("cannot write " + describe(temporary) + ": " + errno_text());
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(count));
  }
  // fsync before the rename, so the data reaches the disk before the rename makes it visible under
  // path.
  if (written && ::fsync(fd) != 0) {
    written = fail("cannot write " + describe(temporary) + ": " + errno_text());
  }
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  return replace_file(temporary, path);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // O_NONBLOCK keeps open from waiting on a FIFO, which the S_ISREG check then rejects. The read
  // loop retries EINTR; if the file yields fewer bytes than fstat reported, e.g. 10 of 20, the
  // result is nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<std::uint64_t>(info.st_size) <= max_bytes) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t count = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      got += static_cast<std::size_t>(count);
    }
    if (got == bytes.size()) text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

#endif

}  // namespace shell
