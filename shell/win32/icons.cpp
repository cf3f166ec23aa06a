/*
 * Converts between Windows icon handles and RGBA pixel buffers. icon_pixels reads the icon's
 * colour bitmap through read_bitmap as top-down 32-bit B, G, R, A rows, takes alpha from the mask
 * when every alpha byte is zero, and then swaps to R, G, B, A. make_icon goes the other way,
 * through a DIB section and an all-zero mask. load_app_icon loads the executable's icon resource
 * at the system icon size and records its id for app_icon_resource only once the pixels were read.
 */
#include "shell/win32/icons.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ranges>
#include <vector>

#include "shell/app_icon.h"

namespace shell::win32 {
namespace {

// Atomic, so a read on another thread sees either 0 or a whole stored id; it stays 0 until
// load_app_icon succeeds.
std::atomic<int> app_icon_group{0};

}  // namespace

int app_icon_resource() {
  return app_icon_group.load();
}

// GetSystemMetrics returns 0 when it fails, which gives 32 here.
int icon_edge(int metric) {
  return metric > 0 ? metric : 32;
}

namespace {

// Rows top to bottom, 32 bits per pixel (B, G, R, A); false unless every row was read.
bool read_bitmap(HBITMAP bitmap, int width, int height, std::vector<std::uint8_t>& pixels) {
  UniqueDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows, so the first row in pixels is the icon's top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Filled before the call because GetDIBits writes into it; at 32 bits a row needs no padding,
  // e.g. 32 by 32 is exactly 4096 bytes.
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  const int lines = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                              DIB_RGB_COLORS);
  // GetDIBits returns the number of scan lines copied and 0 on failure, so a short read also
  // counts as failure.
  return lines == height;
}

}  // namespace

static_assert(sizeof(BITMAPINFOHEADER) == 40);

std::optional<WindowIcon> icon_pixels(HICON icon, int width, int height) {
  ICONINFO info{};
  // GetIconInfo hands back new bitmaps that the caller must delete; wrapping both at once frees
  // them on every return below, the monochrome one included.
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  const UniqueBitmap colour(info.hbmColor);
  const UniqueBitmap mask(info.hbmMask);
  if (!colour) return std::nullopt;  // monochrome icons carry no colour bitmap

  std::vector<std::uint8_t> pixels;
  if (!read_bitmap(colour.get(), width, height, pixels)) return std::nullopt;

  // Byte 3 of each pixel is alpha; if every alpha byte is zero, the bitmap is taken to have no
  // alpha channel rather than to be fully transparent.
  const bool has_alpha = std::ranges::any_of(std::views::iota(std::size_t{0}, pixels.size() / 4),
                                             [&](std::size_t i) { return pixels[i * 4 + 3] != 0; });
  if (!has_alpha) {
    std::vector<std::uint8_t> mask_pixels;
    if (!mask || !read_bitmap(mask.get(), width, height, mask_pixels)) return std::nullopt;
    // In the mask a 0 pixel is drawn and a set pixel is see-through; read at 32 bits, it is 0 or
    // 0xFF, so byte 0 alone decides.
    const std::size_t count = std::min(pixels.size(), mask_pixels.size()) / 4;
    for (std::size_t i = 0; i < count; ++i) {
      pixels[i * 4 + 3] = mask_pixels[i * 4] == 0 ? 0xFF : 0x00;
    }
  }
  // Turns B, G, R, A into R, G, B, A by swapping bytes 0 and 2 of every pixel.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);

  return WindowIcon{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    std::move(pixels)};
}

UniqueIcon make_icon(const WindowIcon& icon) {
  const auto width = static_cast<LONG>(icon.width);
  const auto height = static_cast<LONG>(icon.height);
  // The buffer must match the size exactly, e.g. 16 by 16 needs 1024 bytes; a width too large for
  // LONG turns non-positive on the cast and is refused.
  if (width <= 0 || height <= 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return {};

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  // With these masks each 32-bit pixel lies in memory as B, G, R, A, the order the loop below
  // writes from the RGBA input.
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  UniqueDc dc(CreateCompatibleDC(nullptr));
  UniqueBitmap colour(CreateDIBSection(dc.get(), reinterpret_cast<const BITMAPINFO*>(&header),
                                       DIB_RGB_COLORS, &bits, nullptr, 0));
  // bits points at the section's own memory, top-down because of the negative height.
  if (!colour || bits == nullptr) return {};
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    out[i] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i];
    out[i + 3] = icon.rgba[i + 3];
  }
  // An all-zero mask: every pixel drawn, transparency from the alpha channel alone.
  const std::vector<std::uint8_t> mask_bits(
      static_cast<std::size_t>((width + 15) / 16 * 2) * static_cast<std::size_t>(height), 0);
  // Mask rows are padded to 16-bit words: (width + 15) / 16 * 2 bytes per row, e.g. width 20 gives
  // 4 bytes, times height.
  UniqueBitmap mask(CreateBitmap(width, height, 1, 1, mask_bits.data()));
  if (!mask) return {};
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  return UniqueIcon(CreateIconIndirect(&info));  // copies both bitmaps
}

}  // namespace shell::win32

namespace shell {

std::optional<WindowIcon> load_app_icon(int resource_id) {
  const int width = win32::icon_edge(GetSystemMetrics(SM_CXICON));
  const int height = win32::icon_edge(GetSystemMetrics(SM_CYICON));
  // A null name gives the executable itself, so resource_id names one of its own icon resources.
  const HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return std::nullopt;
  const win32::UniqueIcon icon(static_cast<HICON>(LoadImageW(
      module, MAKEINTRESOURCEW(resource_id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
  if (!icon) return std::nullopt;
  auto pixels = win32::icon_pixels(icon.get(), width, height);
  // Stored only when the pixels were read, so a failed load leaves the previous id, or 0.
  if (pixels) win32::app_icon_group.store(resource_id);
  return pixels;
}

}  // namespace shell
