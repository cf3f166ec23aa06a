// The line format the stand-in runtime and the recording handler write and the scenarios read:
// fields split by tabs, with tab, newline, CR and backslash escaped.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrova_test {

std::string escape_field(std::string_view field);
std::vector<std::string> split_line(std::string_view line);  // unescapes each field
// Appends one line in a single write, so that lines of several processes never mix.
bool append_line(const std::wstring& path, const std::vector<std::string>& fields);
std::vector<std::vector<std::string>> read_lines(const std::wstring& path);

}  // namespace kestrova_test
