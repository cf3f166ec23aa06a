#include "shell/win32/local_pages.h"

#include <shlwapi.h>

#include "shell/local_page.h"
#include "shell/url/url.h"
#include "shell/win32/engine/com.h"
#include "shell/win32/handles.h"
#include "shell/win32/text.h"

namespace shell::win32 {

std::optional<LocalPageResponse> local_page_response(std::span<const EmbeddedAsset> assets,
                                                     std::string_view address) {
  const auto url = Url::parse(address);
  if (!url) return std::nullopt;
  // The engine resolves every name under "localhost" (a final dot included) to this computer,
  // where any local user may listen: nothing at the built-in pages' host leaves for the network.
  // Only its one origin, https on the default port, serves them.
  const std::string_view host = url->hostname();
  if (host != LOCAL_PAGE_HOST && host != std::string(LOCAL_PAGE_HOST) + ".") return std::nullopt;
  if (url->scheme() != "https" || !url->port().empty() || host != LOCAL_PAGE_HOST) {
    return LocalPageResponse{404, L"Not Found", L"Content-Type: text/plain; charset=utf-8", {}};
  }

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

HRESULT add_local_page_filters(wv2::ICoreWebView2* webview) {
  const std::wstring host = to_wide(LOCAL_PAGE_HOST);
  for (const std::wstring& filter : {L"*://" + host + L"*", L"*@" + host + L"*"}) {
    const HRESULT hr = webview->lpVtbl->AddWebResourceRequestedFilter(
        webview, filter.c_str(), wv2::WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT answer_local_page_request(wv2::ICoreWebView2Environment* environment,
                                  std::span<const EmbeddedAsset> assets,
                                  wv2::ICoreWebView2WebResourceRequestedEventArgs* args,
                                  FilledPage filled) {
  ComPtr<wv2::ICoreWebView2WebResourceRequest> request;
  if (environment == nullptr || FAILED(args->lpVtbl->get_Request(args, request.put())) ||
      !request) {
    return S_OK;
  }
  CoTaskMemString uri;
  if (FAILED(request.get()->lpVtbl->get_Uri(request.get(), uri.put()))) return S_OK;
  const std::string address = to_utf8(uri.get());
  auto answer = local_page_response(assets, address);
  if (!answer) return S_OK;
  if (!filled.address.empty() && address == filled.address && answer->status == 200) {
    answer->body.assign(filled.text.begin(), filled.text.end());
  }

  ComPtr<wv2::ICoreWebView2WebResourceResponse> response;
  IStream* stream = nullptr;
  if (!answer->body.empty()) {
    stream = SHCreateMemStream(answer->body.data(), static_cast<UINT>(answer->body.size()));
  }
  HRESULT made = E_OUTOFMEMORY;
  if (answer->body.empty() || stream != nullptr) {
    made = environment->lpVtbl->CreateWebResourceResponse(environment, stream, answer->status,
                                                          answer->reason.c_str(),
                                                          answer->headers.c_str(), response.put());
  }
  if (stream != nullptr) stream->Release();  // the response holds its own reference
  // Unanswered, the request would go on to the network: an address at that host is answered in
  // any case, with a bare server error when its page cannot be made.
  if (FAILED(made) || !response) {
    made = environment->lpVtbl->CreateWebResourceResponse(
        environment, nullptr, 500, L"Internal Server Error", nullptr, response.put());
  }
  if (FAILED(made) || !response) return FAILED(made) ? made : E_POINTER;
  return args->lpVtbl->put_Response(args, response.get());
}

}  // namespace shell::win32
