// The colour pixels of an icon, as the system hands them out: what a window shows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova_test {

struct IconBits {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;  // rows top to bottom, 4 bytes a pixel
};

// The icon's colour bitmap at its own size; nothing for a monochrome or unreadable icon.
std::optional<IconBits> icon_bits(HICON icon);

// "WIDTHxHEIGHT:" then the bytes in hex, one line of text for a record; read back by parse.
std::string describe(const IconBits& bits);
std::optional<IconBits> parse(const std::string& text);

bool operator==(const IconBits& a, const IconBits& b);

}  // namespace kestrova_test
