// Compiled with optimisation in every build type: it parses the large data files once per test
// process, and does nothing else.
#include "url_wpt_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace url_test {
namespace {

// Reads exactly four hex digits starting at `at` and gives -1 when fewer than four remain or any
// of them is not hex. For example, "d83d" gives 13·4096 + 8·256 + 3·16 + 13 = 55357 (0xD83D).
int hex4(const std::string& s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + d;
  }
  return value;
}

// The data is written for JavaScript strings, which may hold lone UTF-16 surrogates; a browser
// turns them into U+FFFD before it parses a URL, and so does this (the JSON reader rejects them).
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash as the very last character has nothing after it to pair with, so it is copied as
    // is.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (text[i + 1] != 'u') {  // another escape: copy both characters
      out.append(text, i, 2);
      ++i;
      continue;
    }
    const int unit = hex4(text, i + 2);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const int next = hex4(text, i + 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    // A unit that hex4 could not read is not a surrogate, so its six characters are copied and the
    // JSON reader judges them.
    if (high || low) {
      out += "\\ufffd";
    } else {
      out.append(text, i, 6);
    }
    i += 5;
  }
  return out;
}

std::string case_name(std::size_t index, const std::string& text) {
  std::string name = std::to_string(index);
  while (name.size() < 4) name.insert(0, "0");
  name.push_back('_');
  std::size_t kept = 0;
  for (const char c : text) {
    if (kept == 48) break;
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      name.push_back(c);
      ++kept;
    } else if (name.back() != '_') {
      name.push_back('_');
      ++kept;
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

// Whether the positive part of --gtest_filter can select a test of `suite`.
bool filter_may_select(std::string_view suite) {
  // Only the part before the first '-' selects tests. A pattern with a wildcard in its suite part
  // may match any suite, so it counts as a match; otherwise the suite name must occur in the
  // pattern. The default filter "*" therefore reads every file.
  std::string filter = GTEST_FLAG_GET(filter);
  filter = filter.substr(0, filter.find('-'));
  std::stringstream patterns(filter);
  std::string pattern;
  while (std::getline(patterns, pattern, ':')) {
    const std::string head = pattern.substr(0, pattern.find('.'));
    if (head.find_first_of("*?") != std::string::npos) return true;
    if (pattern.find(suite) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string WptCase::text(std::string_view key) const {
  const auto it = fields.find(key);
  return it != fields.end() && it->second ? *it->second : std::string();
}

// An absent key is not null: this is true only when the key is present with a JSON null value.
bool WptCase::is_null(std::string_view key) const {
  const auto it = fields.find(key);
  return it != fields.end() && !it->second;
}

void PrintTo(const WptCase& c, std::ostream* os) {
  *os << c.name;
}

std::filesystem::path wpt_dir() {
  return std::filesystem::path(KESTROVA_WPT_DIR);
}

std::vector<WptCase> load_wpt_cases(const std::string& file, std::string_view suite) {
  std::vector<WptCase> cases;
  // Returning no cases leaves the suite uninstantiated, which each suite allows.
  if (!filter_may_select(suite)) return cases;
  std::ifstream in(wpt_dir() / file, std::ios::binary);
  if (!in) return cases;
  std::stringstream raw;
  raw << in.rdbuf();
  const auto data = nlohmann::json::parse(replace_lone_surrogates(raw.str()));
  for (const auto& item : data) {
    // String entries in the data are comments, not cases, so they are skipped.
    if (!item.is_object()) continue;  // comment lines
    WptCase c;
    for (const auto& [key, value] : item.items()) {
      if (value.is_string()) {
        c.fields.emplace(key, value.get<std::string>());
      } else if (value.is_null()) {
        c.fields.emplace(key, std::nullopt);
      } else if (key == "failure") {
        c.failure = value.get<bool>();
      } else if (value.is_object()) {  // e.g. percent-encoding.json's output per encoding
        for (const auto& [inner, text] : value.items()) {
          if (text.is_string()) c.fields.emplace(key + "." + inner, text.get<std::string>());
        }
      }
    }
    // The base is part of the label so that cases with the same input but different bases read
    // apart in listings; the index alone already keeps names unique.
    std::string label = c.text("input");
    if (!c.text("base").empty()) label += " base " + c.text("base");
    c.name = case_name(cases.size(), label);
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace url_test
