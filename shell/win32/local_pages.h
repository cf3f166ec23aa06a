// The answer to a request for an address at the built-in pages' host: at https://<LOCAL_PAGE_HOST>
// the embedded asset, decompressed, with its type and no other header; at any other scheme or port
// of that host, Not Found.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"
#include "shell/win32/engine/webview2_abi.h"

namespace shell::win32 {

struct LocalPageResponse {
  int status = 200;
  std::wstring reason;
  std::wstring headers;  // "Name: value" lines joined by CR LF
  std::vector<std::uint8_t> body;
};

// Nothing for an address at another host (the engine then goes on as usual).
std::optional<LocalPageResponse> local_page_response(std::span<const EmbeddedAsset> assets,
                                                     std::string_view address);

// Takes every request at the built-in pages' host, whatever its scheme, port or user name, from
// the web view's engine (and a few that only look alike, which the answer leaves to the engine).
HRESULT add_local_page_filters(wv2::ICoreWebView2* webview);

// A built-in page served with a text other than its embedded one (the error page, filled).
struct FilledPage {
  std::string_view address;
  std::string_view text;
};

// The WebResourceRequested answer: the built-in page, or Not Found at that host; nothing for an
// address at another host.
HRESULT answer_local_page_request(wv2::ICoreWebView2Environment* environment,
                                  std::span<const EmbeddedAsset> assets,
                                  wv2::ICoreWebView2WebResourceRequestedEventArgs* args,
                                  FilledPage filled = {});

}  // namespace shell::win32
