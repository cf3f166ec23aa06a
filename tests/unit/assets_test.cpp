/*
 * Checks the embedded page table against the files on disk. Each built-in file, looked up under
 * "/" plus its name, must decompress to exactly the bytes of its source under
 * KESTROVA_OFFLINE_DIR. The tests also fix the table's keys and their order, require exact-key
 * lookup, and require damaged brotli data to give AssetError::corrupt rather than partial bytes.
 * They also fix the MIME and Content-Type chosen from a key's extension.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "offline/embedded_assets.h"
#include "shell/assets.h"

namespace {

// Reads the whole file in binary mode. A file that cannot be opened yields an empty vector, not an
// error, which is why the test asserts the source is non-empty before comparing.
std::vector<std::uint8_t> read_source(const std::string& name) {
  std::ifstream in(std::string(KESTROVA_OFFLINE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EmbeddedStartPage : public testing::TestWithParam<const char*> {};

TEST_P(EmbeddedStartPage, DecompressesToTheSourceFile) {
  // Keys carry a leading slash; the bare name index.html is not found, as MissingKeysAreNotFound
  // shows.
  const std::string key = std::string("/") + GetParam();
  const auto bytes = shell::load_asset(kestrova::EMBEDDED_ASSETS, key);
  ASSERT_TRUE(bytes.has_value()) << key;
  const auto source = read_source(GetParam());
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(*bytes, source);
}

INSTANTIATE_TEST_SUITE_P(Files, EmbeddedStartPage,
                         testing::Values("index.html", "error.html", "pages.css", "pages.js",
                                         "icon.png"),
                         [](const auto& info) {  // "pages.css" -> "PagesCss"
                           // gtest names allow only letters, digits and underscores. Each dot is
                           // dropped and the character after it upper-cased, and word_start begins
                           // true so the first letter is upper-cased too: "icon.png" becomes
                           // "IconPng".
                           std::string name;
                           bool word_start = true;
                           for (const char c : std::string_view(info.param)) {
                             if (c == '.') {
                               word_start = true;
                               continue;
                             }
                             name += word_start ? static_cast<char>(std::toupper(c)) : c;
                             word_start = false;
                           }
                           return name;
                         });

TEST(EmbeddedAssets, HoldsExactlyTheBuiltInPageFiles) {
  std::vector<std::string_view> keys;
  for (const shell::EmbeddedAsset& asset : kestrova::EMBEDDED_ASSETS) keys.push_back(asset.key);
  // The comparison checks order as well as membership, so reordering the table fails here.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"/index.html", "/error.html", "/pages.css",
                                                 "/pages.js", "/icon.png"}));
}

TEST(EmbeddedAssets, MissingKeysAreNotFound) {
  // Covers a missing file, a key without its slash, the empty key, the root, a different letter
  // case (lookup is case-sensitive) and a trailing slash.
  for (const char* key : {"/missing.html", "index.html", "", "/", "/INDEX.HTML", "/index.html/"}) {
    const auto result = shell::load_asset(kestrova::EMBEDDED_ASSETS, key);
    ASSERT_FALSE(result.has_value()) << key;
    EXPECT_EQ(result.error(), shell::AssetError::not_found) << key;
  }
}

// Corrupt tables give an error value and never a partial page.
TEST(EmbeddedAssets, CorruptDataIsAnErrorNotAPartialPage) {
  const auto& page = kestrova::EMBEDDED_ASSETS[0].brotli;
  std::vector<std::uint8_t> truncated(page.begin(),
                                      page.begin() + static_cast<std::ptrdiff_t>(page.size() / 2));
  std::vector<std::uint8_t> trailing(page.begin(), page.end());
  // One extra zero byte after a complete stream must also be rejected, so the decoder has to
  // consume the input exactly.
  trailing.push_back(0x00);
  std::vector<std::uint8_t> flipped(page.begin(), page.end());
  // XOR with 0xA5 changes four bits of the byte a third of the way in. This variant is left out of
  // the corrupt list because it may still decode.
  flipped[flipped.size() / 3] ^= 0xA5U;
  const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34};
  // Empty input counts as corrupt, not as an empty page.
  const std::vector<std::uint8_t> empty;

  const std::vector<std::uint8_t>* corrupt_streams[] = {&truncated, &trailing, &garbage, &empty};
  for (const auto* bytes : corrupt_streams) {
    const auto result = shell::decompress_brotli(*bytes);
    ASSERT_FALSE(result.has_value()) << bytes->size() << " bytes";
    EXPECT_EQ(result.error(), shell::AssetError::corrupt);
  }
  // A flipped bit either fails or (rarely, in literal data) changes the page; never crashes.
  (void)shell::decompress_brotli(flipped);

  // Under a valid key the truncated data surfaces as corrupt, not as not_found.
  const shell::EmbeddedAsset broken[] = {{"/index.html", truncated}};
  const auto result = shell::load_asset(broken, "/index.html");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), shell::AssetError::corrupt);
}

struct MimeCase {
  const char* key;
  const char* mime_type;
  const char* content_type;
};

class MimeTypes : public testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypes, FollowTheExtension) {
  EXPECT_EQ(shell::mime_type_for(GetParam().key), GetParam().mime_type);
  // text, CSS, JavaScript and manifest types gain "; charset=utf-8", while png and octet-stream
  // get no charset.
  EXPECT_EQ(shell::content_type_for(GetParam().key), GetParam().content_type);
}

// "/dir.html/file" shows the extension is read only from the last path segment, so a dot in a
// directory name does not count.
INSTANTIATE_TEST_SUITE_P(
    Table, MimeTypes,
    testing::Values(
        MimeCase{"/index.html", "text/html", "text/html; charset=utf-8"},
        MimeCase{"/icon.png", "image/png", "image/png"},
        MimeCase{"/pages.css", "text/css", "text/css; charset=utf-8"},
        MimeCase{"/a/b.css", "text/css", "text/css; charset=utf-8"},
        MimeCase{"/app.js", "text/javascript", "text/javascript; charset=utf-8"},
        MimeCase{"/site.webmanifest", "application/manifest+json",
                 "application/manifest+json; charset=utf-8"},
        MimeCase{"/noextension", "application/octet-stream", "application/octet-stream"},
        MimeCase{"/dir.html/file", "application/octet-stream", "application/octet-stream"}));

}  // namespace
