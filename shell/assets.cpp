/*
 * Serves the built-in pages. load_asset scans the table for an exact key and hands that entry's
 * bytes to decompress_brotli. decompress_brotli streams them through one decoder in 16 KiB chunks
 * and accepts only a complete stream with no trailing bytes and at most 64 MiB of output.
 * mime_type_for maps the final extension of the last path segment through a fixed table, and
 * content_type_for adds a UTF-8 charset to the textual types.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace shell {
namespace {

// Our assets are a few kilobytes; anything that inflates beyond this is not one of ours.
constexpr std::size_t MAX_DECOMPRESSED_BYTES = 64U << 20;

// Lets unique_ptr free the decoder on every return path, including the error returns inside the
// loop.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

struct MimeEntry {
  std::string_view extension;
  std::string_view mime_type;
};

// Matched case-sensitively against the text from the last dot onward, so ".PNG" or
// "archive.tar.gz" (extension ".gz") falls through to application/octet-stream.
constexpr std::array<MimeEntry, 13> MIME_TYPES = {{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain"},
}};

}  // namespace

std::expected<std::vector<std::uint8_t>, AssetError> decompress_brotli(
    std::span<const std::uint8_t> compressed) {
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  // A decoder that cannot be created is reported as corrupt, because AssetError has no other
  // failure kind.
  if (!decoder) return std::unexpected(AssetError::corrupt);

  std::vector<std::uint8_t> out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::array<std::uint8_t, 16384> chunk{};
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Copies whatever this call produced before the result is examined, since NEEDS_MORE_OUTPUT
    // means the chunk was filled; next_out marks how far it got.
    out.insert(out.end(), chunk.data(), next_out);
    // Checked once per chunk, so output can pass the cap by less than one chunk before failing;
    // the partial vector is then dropped.
    if (out.size() > MAX_DECOMPRESSED_BYTES) return std::unexpected(AssetError::corrupt);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the table is not what the embedder wrote.
        if (available_in != 0) return std::unexpected(AssetError::corrupt);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The full chunk was already copied, so decoding resumes into the same buffer from its
        // start.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated stream
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(AssetError::corrupt);
    }
  }
}

std::expected<std::vector<std::uint8_t>, AssetError> load_asset(
    std::span<const EmbeddedAsset> assets, std::string_view key) {
  const auto found =
      std::find_if(assets.begin(), assets.end(), [key](const EmbeddedAsset& asset) {
        return asset.key == key;
      });
  if (found == assets.end()) return std::unexpected(AssetError::not_found);
  // With duplicate keys the first entry in the span wins.
  return decompress_brotli(found->brotli);
}

std::string_view mime_type_for(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  // Only the last segment is searched for a dot, so "/v1.2/readme" has no extension and gets
  // application/octet-stream.
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot);
    for (const MimeEntry& entry : MIME_TYPES) {
      if (entry.extension == extension) return entry.mime_type;
    }
  }
  return "application/octet-stream";
}

std::string content_type_for(std::string_view key) {
  const std::string_view mime = mime_type_for(key);
  std::string value(mime);
  // For example, "/index.html" gives "text/html; charset=utf-8", while "/logo.png" stays
  // "image/png".
  if (mime.starts_with("text/") || mime == "application/json" ||
      mime == "application/manifest+json" || mime == "image/svg+xml") {
    value += "; charset=utf-8";
  }
  return value;
}

}  // namespace shell
