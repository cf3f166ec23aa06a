/*
 * Turns a launch record into NUL-separated bytes and back: the working directory comes first, then
 * each argument follows its own NUL.
 */
#include "shell/gtk/launch_record.h"

namespace shell::gtk {

std::string encode_launch_record(const LaunchRecord& record) {
  std::string bytes = record.working_directory;
  for (const std::string& arg : record.args) {
    bytes.push_back('\0');
    bytes += arg;
  }
  return bytes;
}

std::optional<LaunchRecord> decode_launch_record(std::string_view bytes) {
  if (bytes.size() > MAX_LAUNCH_RECORD_BYTES) return std::nullopt;
  LaunchRecord record;
  std::size_t nul = bytes.find('\0');
  record.working_directory = std::string(bytes.substr(0, nul));
  // Each NUL starts one argument, so "/w\0a\0" decodes to directory "/w" with args {"a", ""}, and
  // bytes without any NUL give no arguments.
  while (nul != std::string_view::npos) {
    const std::size_t start = nul + 1;
    nul = bytes.find('\0', start);
    record.args.emplace_back(
        bytes.substr(start, nul == std::string_view::npos ? nul : nul - start));
  }
  return record;
}

}  // namespace shell::gtk
