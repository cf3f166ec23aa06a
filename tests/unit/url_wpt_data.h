// Loading the web-platform-tests URL data for the table-driven URL tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace url_test {

// One object of a data file: its string fields (null ones as nothing; those of an inner object
// as "outer.inner") and its "failure" flag.
struct WptCase {
  std::string name;  // a test name: the index and the input, in letters, digits and '_'
  std::map<std::string, std::optional<std::string>, std::less<>> fields;
  bool failure = false;

  bool has(std::string_view key) const { return fields.find(key) != fields.end(); }
  // The field's text; "" when it is null or absent.
  std::string text(std::string_view key) const;
  bool is_null(std::string_view key) const;
};

// Test listings show the case's name, not its bytes (ctest reads the listing line by line).
void PrintTo(const WptCase& c, std::ostream* os);

// The folder named by KESTROVA_WPT_DIR.
std::filesystem::path wpt_dir();

// The cases of `file` in that folder, or none when the file is missing. `suite` is the test suite
// that runs them: when a --gtest_filter leaves that suite out, nothing is read (ctest runs every
// case in a process of its own, and the files are large).
std::vector<WptCase> load_wpt_cases(const std::string& file, std::string_view suite);

}  // namespace url_test
