// Loading the web-platform-tests URL data for the table-driven URL tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace url_test {

// The folder named by KESTROVA_WPT_DIR.
std::filesystem::path wpt_dir();

// Parses `name` in the data folder; nothing when the file is missing. Lone UTF-16 surrogate
// escapes become U+FFFD first: the data is written for JavaScript strings, and a browser turns
// such strings into scalar values the same way before parsing a URL.
std::optional<nlohmann::json> load_wpt_file(const std::string& name);

// A test name of ASCII letters, digits and '_' made from the case's index and text.
std::string case_name(std::size_t index, const std::string& text);

}  // namespace url_test
