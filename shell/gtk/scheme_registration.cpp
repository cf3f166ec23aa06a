/*
 * Registers this executable as the per-user handler of link schemes under the XDG folders.
 * desktop_entry_text builds a desktop entry whose Exec runs the executable with "%u" and whose
 * MimeType lists x-scheme-handler/<scheme> for each scheme. update_mimeapps rewrites mimeapps.list
 * text so a desktop id becomes the default for one scheme, and write_file_atomically puts either
 * text in place. desktop_entry_program and program_is read an existing entry back and compare what
 * it runs with an executable; remove_entry_if_it_runs uses both to delete only entries that run
 * it.
 */
#include "shell/gtk/scheme_registration.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "shell/gtk/gobject_ref.h"

namespace shell::gtk {

namespace {

// The characters for which the freedesktop desktop-entry format requires an Exec argument to be
// quoted. Other arguments stay bare: xdg-open's generic mode takes the first word of Exec as it
// stands, quotes included, so a quoted path that needs no quotes is a command it cannot find.
constexpr std::string_view EXEC_RESERVED = " \t\n\"'\\><~|&;$*?#()`";

// An empty argument is quoted so that it still shows up as "" instead of vanishing from the
// command line.
bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(EXEC_RESERVED) != std::string_view::npos;
}

std::string quote_exec_argument(std::string_view argument) {
  if (!needs_quotes(argument)) return std::string(argument);
  std::string quoted = "\"";
  for (char c : argument) {
    // Inside double quotes only these four characters need a backslash; the others in
    // EXEC_RESERVED are covered by the quotes alone. Example: a b$c becomes "a b\$c".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// The escapes of a string value: a reader undoes these before it looks at quotes.
std::string escape_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    // Only the backslash and three control characters are escaped. The backslash that quoting
    // added in \$ is written as \\$, which a reader turns back into \$ before it unquotes.
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A trailing \r is dropped too, so lines of a file with CRLF endings still compare equal to the
// plain strings.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A line counts as a header by its first non-blank character alone, so any line starting with '['
// ends the group before it.
bool is_group_header(std::string_view line) {
  return trim(line).starts_with('[');
}

// Example: XDG_DATA_HOME unset, empty or "share" gives the home folder plus "/.local/share".
std::string env_dir_or(const char* variable, const char* fallback_under_home) {
  const char* value = g_getenv(variable);
  // XDG base directories must be absolute: relative values in these variables are ignored.
  if (value != nullptr && value[0] == '/') return value;
  return std::string(g_get_home_dir()) + "/" + fallback_under_home;
}

// Lets a unique_ptr free the GKeyFile on every return path of desktop_entry_program.
struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// strerror reads errno as it is at this call, so callers build the text before close or unlink can
// change errno.
std::string errno_text(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// The order matters, because a reader undoes these steps in reverse. Example: /opt/My App/run
// becomes "/opt/My App/run" in quotes, while 50% needs no quotes and becomes 50%%.
std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = quote_exec_argument(argument);
  std::string with_percent;
  for (char c : quoted) {
    with_percent.push_back(c);
    if (c == '%') with_percent.push_back('%');
  }
  return escape_string_value(with_percent);
}

std::string desktop_entry_text(const DesktopEntry& entry) {
  std::string mime;
  for (const std::string& scheme : entry.schemes) mime += "x-scheme-handler/" + scheme + ";";
  // Name is escaped, but each scheme goes into MimeType exactly as it was given.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         escape_string_value(entry.name) +
         "\n"
         "Exec=" +
         desktop_exec_argument(entry.executable) +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         mime + "\n";
}

std::string desktop_entry_program(const std::string& entry_path) {
  const std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
  // An unreadable file yields an empty program, which program_is never matches.
  if (!g_key_file_load_from_file(file.get(), entry_path.c_str(), G_KEY_FILE_NONE, nullptr))
    return {};
  const GCharPtr exec(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP,
                                            G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
  gchar** argv = nullptr;
  // g_key_file_get_string has already undone the string escapes; g_shell_parse_argv undoes quotes
  // and backslashes, and a successful parse yields at least one word for argv[0].
  if (!exec || !g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr)) return {};
  std::string program;
  for (const char* c = argv[0]; *c != '\0'; ++c) {
    program.push_back(*c);
    // Only "%%" is collapsed; any other field code in the first word is kept as it stands.
    if (c[0] == '%' && c[1] == '%') ++c;  // a literal percent sign
  }
  g_strfreev(argv);
  return program;
}

bool program_is(const std::string& program, const std::string& executable) {
  if (program.empty()) return false;
  // A bare name is looked up on PATH the way a desktop would run it.
  const GCharPtr found(g_find_program_in_path(program.c_str()));
  if (!found) return false;
  std::error_code ec;
  const auto resolved = std::filesystem::canonical(found.get(), ec);
  // Both sides are made canonical so that links and ".." compare by their target. A path that
  // cannot be resolved on either side counts as no match.
  if (ec) return false;
  const auto wanted = std::filesystem::canonical(executable, ec);
  return !ec && resolved == wanted;
}

Status remove_entry_if_it_runs(const std::string& entry_path, const std::string& executable) {
  struct stat info {};
  // lstat does not follow links, so a link at entry_path is not a regular file and stays. A
  // missing file returns success.
  if (::lstat(entry_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (!program_is(desktop_entry_program(entry_path), executable)) return {};
  // ENOENT is accepted: a file that vanished after the check is already the wanted outcome.
  if (g_unlink(entry_path.c_str()) != 0 && errno != ENOENT)
    return fail(errno_text("cannot remove", entry_path));
  return {};
}

std::string update_mimeapps(std::string_view existing, std::string_view scheme,
                            std::string_view desktop_id) {
  const std::string key = "x-scheme-handler/" + std::string(scheme);
  const std::string new_line = key + "=" + std::string(desktop_id);

  std::vector<std::string_view> lines;
  // Splits on '\n' only. A trailing newline gives no empty last line; "a\n\nb" gives a, an empty
  // line and b; empty text gives no lines.
  for (std::size_t start = 0; start < existing.size();) {
    std::size_t end = existing.find('\n', start);
    if (end == std::string_view::npos) end = existing.size();
    lines.push_back(existing.substr(start, end - start));
    start = end + 1;
  }

  std::vector<std::string> out;
  bool in_defaults = false;
  bool seen_defaults = false;
  bool written = false;
  std::size_t insert_at = 0;  // after the last non-blank line of the defaults group
  for (std::string_view line : lines) {
    if (is_group_header(line)) {
      // Only the first [Default Applications] group is edited; a later group of the same name is
      // copied unchanged.
      in_defaults = !seen_defaults && trim(line) == "[Default Applications]";
      if (in_defaults) seen_defaults = true;
      out.emplace_back(line);
      // Points just under the header, so a group with no entries gets the new line right after it.
      if (in_defaults) insert_at = out.size();
      continue;
    }
    if (in_defaults) {
      const std::size_t eq = line.find('=');
      // The key is compared after trimming, so "x-scheme-handler/foo = old" is replaced too.
      if (eq != std::string_view::npos && trim(line.substr(0, eq)) == key) {
        if (written) continue;  // a repeated key would only make the default ambiguous
        out.push_back(new_line);
        written = true;
        insert_at = out.size();
        continue;
      }
      // Points past this line, which is pushed next. Blank lines never move it, so the new line
      // goes before the blank line that separates groups. Example: header, a=1, blank, [Added
      // Associations] gives insert_at 2, before the blank.
      if (!trim(line).empty()) insert_at = out.size() + 1;
    }
    out.emplace_back(line);
  }

  if (!written) {
    if (seen_defaults) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
    } else {
      // Keeps a blank line between the earlier content and the added group.
      if (!out.empty() && !trim(out.back()).empty()) out.emplace_back("");
      out.emplace_back("[Default Applications]");
      out.push_back(new_line);
    }
  }

  std::string text;
  // Each line gets its own '\n', so the result always ends with a newline.
  for (const std::string& line : out) text += line + "\n";
  return text;
}

Status write_file_atomically(const std::string& path, std::string_view contents) {
  // Follow a symbolic link, so that a file kept elsewhere (a dotfiles repository) is updated in
  // its place instead of the link being replaced by a plain file.
  std::error_code ec;
  std::filesystem::path target = path;
  // When the link cannot be resolved (it dangles), target stays the link itself, and the rename
  // replaces the link.
  if (std::filesystem::is_symlink(target, ec)) {
    std::filesystem::path resolved = std::filesystem::canonical(target, ec);
    if (!ec) target = resolved;
  }
  const std::string folder = target.parent_path().string();
  // Only folders missing on the way are created, with mode 0700.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return fail(errno_text("cannot create", folder));

  // A file the user keeps private (0600) stays private: the replacement takes the old file's mode.
  const std::filesystem::file_status old = std::filesystem::status(target, ec);
  // An old file's mode is kept; a new file gets 0644, reduced by the umask.
  const bool replacing = !ec && std::filesystem::is_regular_file(old);
  const auto mode = replacing
                        ? static_cast<mode_t>(old.permissions() & std::filesystem::perms::mask)
                        : mode_t{0644};

  std::string temp = target.string() + ".XXXXXX";
  // The temporary file sits in the target's folder, so the rename stays on one filesystem and
  // cannot end up copying.
  const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, static_cast<int>(mode));
  if (fd < 0) return fail(errno_text("cannot create", temp));
  // The umask may have taken bits away from the old mode; put them back exactly.
  if (replacing && ::fchmod(fd, mode) != 0) {
    auto error = errno_text("cannot set the mode of", temp);
    ::close(fd);
    g_unlink(temp.c_str());
    return fail(std::move(error));
  }
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto error = errno_text("cannot write", temp);
      ::close(fd);
      g_unlink(temp.c_str());
      return fail(std::move(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync comes before rename, so the name never points at data that are not yet on disk. close is
  // checked as well, since a write error can first show up there.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    auto error = errno_text("cannot write", temp);
    g_unlink(temp.c_str());
    return fail(std::move(error));
  }
  // rename swaps the file in one step: a reader sees the whole old file or the whole new one.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto error = errno_text("cannot replace", target.string());
    g_unlink(temp.c_str());
    return fail(std::move(error));
  }
  return {};
}

std::string xdg_data_home() {
  return env_dir_or("XDG_DATA_HOME", ".local/share");
}
std::string xdg_config_home() {
  return env_dir_or("XDG_CONFIG_HOME", ".config");
}

}  // namespace shell::gtk
