/*
 * Parses strict "MAJOR.MINOR.PATCH" versions: the text is split at its first two dots, and each of
 * the three parts must be decimal digits with no leading zero that fit in 64 bits.
 */
#include "shell/config.h"

#include <charconv>

namespace shell {
namespace {

// One numeric identifier of a semantic version: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_numeric_identifier(std::string_view text) {
  // Rejects "01" but keeps "0"; an empty part, as in "1..2", fails here.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars refuses a leading sign and values past 64 bits, and a partial parse such as "1a"
  // leaves end short, so each of these fails.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  const std::size_t first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const std::size_t second_dot = text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  const auto major = parse_numeric_identifier(text.substr(0, first_dot));
  const auto minor = parse_numeric_identifier(text.substr(first_dot + 1, second_dot - first_dot - 1));
  const auto patch = parse_numeric_identifier(text.substr(second_dot + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return SemanticVersion{*major, *minor, *patch};
}

}  // namespace shell
