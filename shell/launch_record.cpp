/*
 * Turns a LaunchRecord into NUL-joined bytes and back, and checks activation tokens; the encoder
 * writes one separator per argument, so the splitter's first field is always the directory.
 */
#include "shell/launch_record.h"

#include <algorithm>

namespace shell {

std::string encode_launch_record(const LaunchRecord& record) {
  std::string bytes = record.working_directory;
  for (const std::string& arg : record.args) {
    bytes.push_back('\0');
    bytes += arg;
  }
  return bytes;
}

LaunchRecord split_launch_record(std::string_view bytes, char separator) {
  LaunchRecord record;
  std::size_t end = bytes.find(separator);
  record.working_directory = std::string(bytes.substr(0, end));
  // Each separator starts one more argument: "dir\0a\0" gives args "a" and "", and bytes without a
  // separator give no args.
  while (end != std::string_view::npos) {
    const std::size_t start = end + 1;
    end = bytes.find(separator, start);
    record.args.emplace_back(
        bytes.substr(start, end == std::string_view::npos ? end : end - start));
  }
  return record;
}

std::optional<LaunchRecord> decode_launch_record(std::string_view bytes) {
  if (bytes.size() > MAX_LAUNCH_RECORD_BYTES) return std::nullopt;
  return split_launch_record(bytes, '\0');
}

bool is_valid_activation_token(std::string_view token) {
  return !token.empty() && token.size() <= MAX_ACTIVATION_TOKEN_BYTES &&
         std::ranges::all_of(token, [](char c) { return c > ' ' && c < '\x7f'; });
}

}  // namespace shell
