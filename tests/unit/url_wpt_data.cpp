#include "url_wpt_data.h"

#include <fstream>
#include <sstream>

namespace url_test {
namespace {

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

std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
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
    if (high || low) {
      out += "\\ufffd";
    } else {
      out.append(text, i, 6);
    }
    i += 5;
  }
  return out;
}

}  // namespace

std::filesystem::path wpt_dir() {
  return std::filesystem::path(KESTROVA_WPT_DIR);
}

std::optional<nlohmann::json> load_wpt_file(const std::string& name) {
  std::ifstream file(wpt_dir() / name, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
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

}  // namespace url_test
