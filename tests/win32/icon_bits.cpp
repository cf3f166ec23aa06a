/*
 * Copies an icon's colour bitmap into top-down 32-bit BGRA bytes, and turns such pixels into one
 * line of text and back, so an icon can go into a record line and be compared after it is read
 * back. describe writes two lowercase hex digits a byte after "WIDTHxHEIGHT:", which is the only
 * form parse takes.
 */
#include "icon_bits.h"

#include <cstdio>

namespace kestrova_test {

std::optional<IconBits> icon_bits(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return std::nullopt;
  // GetIconInfo hands out bitmaps the caller must delete; the mask is not needed, and a monochrome
  // icon has no colour bitmap.
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  if (info.hbmColor == nullptr) return std::nullopt;
  std::optional<IconBits> out;
  BITMAP bitmap{};
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc != nullptr && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) == sizeof bitmap &&
      bitmap.bmWidth > 0 && bitmap.bmHeight > 0) {
    IconBits bits{bitmap.bmWidth, bitmap.bmHeight, {}};
    bits.bgra.resize(static_cast<std::size_t>(bits.width) * static_cast<std::size_t>(bits.height) *
                     4);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = bits.width;
    // A negative height asks for rows top to bottom.
    header.bmiHeader.biHeight = -bits.height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    if (GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bits.height), bits.bgra.data(), &header,
                  DIB_RGB_COLORS) == bits.height) {
      out = std::move(bits);
    }
  }
  if (dc != nullptr) DeleteDC(dc);
  DeleteObject(info.hbmColor);
  return out;
}

std::string describe(const IconBits& bits) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text = std::to_string(bits.width) + "x" + std::to_string(bits.height) + ":";
  for (const std::uint8_t byte : bits.bgra) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0xF];
  }
  return text;
}

std::optional<IconBits> parse(const std::string& text) {
  IconBits bits;
  int used = 0;
  if (std::sscanf(text.c_str(), "%dx%d:%n", &bits.width, &bits.height, &used) != 2 ||
      bits.width <= 0 || bits.height <= 0) {
    return std::nullopt;
  }
  const std::size_t size =
      static_cast<std::size_t>(bits.width) * static_cast<std::size_t>(bits.height) * 4;
  // For "2x1:" used is 4 and size is 8, so only text of 4 + 16 = 20 characters is taken.
  if (text.size() != static_cast<std::size_t>(used) + size * 2) return std::nullopt;
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  bits.bgra.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t at = static_cast<std::size_t>(used) + i * 2;
    bits.bgra[i] = static_cast<std::uint8_t>(digit(text[at]) << 4 | digit(text[at + 1]));
  }
  return bits;
}

bool operator==(const IconBits& a, const IconBits& b) {
  return a.width == b.width && a.height == b.height && a.bgra == b.bgra;
}

}  // namespace kestrova_test
