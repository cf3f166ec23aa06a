// Built-in pages carried inside the executable, Brotli-compressed, served decompressed.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct EmbeddedAsset {
  std::string_view key;  // begins with "/", e.g. "/index.html"
  std::span<const std::uint8_t> brotli;
};

enum class AssetError {
  not_found,  // no asset under that key
  corrupt,    // the stored bytes are not a complete Brotli stream
};

// Looks the key up and decompresses it. Never yields a partial result.
std::expected<std::vector<std::uint8_t>, AssetError> load_asset(
    std::span<const EmbeddedAsset> assets, std::string_view key);

// Decompresses one complete Brotli stream.
std::expected<std::vector<std::uint8_t>, AssetError> decompress_brotli(
    std::span<const std::uint8_t> compressed);

// MIME type by the key's extension, e.g. "text/html"; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view key);
// The Content-Type header value: the MIME type, with "; charset=utf-8" for text types.
std::string content_type_for(std::string_view key);

}  // namespace shell
