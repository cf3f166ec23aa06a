// The answer to a request for a built-in page address (https://<LOCAL_PAGE_HOST>/...): the
// embedded asset, decompressed, with its type and no other header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"

namespace shell::win32 {

struct LocalPageResponse {
  int status = 200;
  std::wstring reason;
  std::wstring headers;  // "Name: value" lines joined by CR LF
  std::vector<std::uint8_t> body;
};

// Nothing for an address that is not a built-in page's (the engine then goes on as usual).
std::optional<LocalPageResponse> local_page_response(std::span<const EmbeddedAsset> assets,
                                                     std::string_view address);

}  // namespace shell::win32
