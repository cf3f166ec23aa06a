/*
 * Answers a built-in page address: https at LOCAL_PAGE_HOST gets the decompressed asset with 200,
 * 500 when the asset is corrupt, and 404 for any other asset error.
 */
#include "shell/win32/local_page_response.h"

#include "shell/local_page.h"
#include "shell/url/url.h"
#include "shell/win32/text.h"

namespace shell::win32 {

std::optional<LocalPageResponse> local_page_response(std::span<const EmbeddedAsset> assets,
                                                     std::string_view address) {
  const auto url = Url::parse(address);
  // Any other scheme or host, or an unparsable address, gets no answer at all.
  if (!url || url->scheme() != "https" || url->host() != LOCAL_PAGE_HOST) return std::nullopt;

  auto content = load_asset(assets, url->pathname());
  if (content) {
    // Built-in pages get their type and nothing else: no policy or other extra headers.
    return LocalPageResponse{200, L"OK",
                             L"Content-Type: " + to_wide(content_type_for(url->pathname())),
                             std::move(*content)};
  }
  if (content.error() == AssetError::corrupt) {
    return LocalPageResponse{
        500, L"Internal Server Error", L"Content-Type: text/plain; charset=utf-8", {}};
  }
  return LocalPageResponse{404, L"Not Found", L"Content-Type: text/plain; charset=utf-8", {}};
}

}  // namespace shell::win32
