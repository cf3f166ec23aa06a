/*
 * Serves embedded assets to WebKit under a custom URI scheme. register_local_scheme gives WebKit a
 * heap SchemeData and serve as the handler. For each request, serve checks the address prefix,
 * looks up the path with load_asset and passes the bytes to finish. finish wraps them in a memory
 * stream and completes the request with a status, a content type and, for found assets only, the
 * security headers. Failures go through finish_text as short plain-text bodies.
 */
#include "shell/gtk/local_pages.h"

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "shell/gtk/gobject_ref.h"
#include "shell/local_page.h"

namespace shell::gtk {

namespace {

// The user data handed to serve; the span and the settings are referenced rather than copied.
struct SchemeData {
  std::span<const EmbeddedAsset> assets;
  const SecuritySettings* security = nullptr;
};

void finish(WebKitURISchemeRequest* request, std::vector<std::uint8_t> body, int status,
            const char* reason, const std::string& content_type, const SecuritySettings* security) {
  // The bytes move into the GBytes, which the stream keeps for as long as WebKit reads it.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  // The free function is the vector's only owner, so the vector is deleted when the last reference
  // to the GBytes is dropped.
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned));
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // A header set is built only when there is something to add; a null security pointer, as
  // finish_text passes, leaves only status and content type.
  if (security != nullptr &&
      (security->content_security_policy || !security->extra_headers.empty())) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (security->content_security_policy) {
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  security->content_security_policy->c_str());
    }
    for (const auto& [name, value] : security->extra_headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The reason phrase doubles as the body, so a 404 answers with the nine bytes "Not Found".
void finish_text(WebKitURISchemeRequest* request, int status, const char* reason) {
  const std::string_view text = reason;
  finish(request, std::vector<std::uint8_t>(text.begin(), text.end()), status, reason,
         "text/plain; charset=utf-8", nullptr);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scheme = *static_cast<const SchemeData*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string prefix = std::string(CUSTOM_SCHEME_ORIGIN.scheme) + "://" +
                             std::string(CUSTOM_SCHEME_ORIGIN.host) + "/";
  // An address outside the origin's scheme and host, such as the same scheme with another host, is
  // refused as missing before any lookup.
  if (uri == nullptr || path == nullptr || !std::string_view(uri).starts_with(prefix)) {
    finish_text(request, 404, "Not Found");
    return;
  }
  auto asset = load_asset(scheme.assets, path);
  if (!asset) {
    // Only a missing asset maps to 404; every other load error becomes 500.
    if (asset.error() == AssetError::not_found) {
      finish_text(request, 404, "Not Found");
    } else {
      finish_text(request, 500, "Internal Server Error");
    }
    return;
  }
  finish(request, std::move(*asset), 200, "OK", content_type_for(path), scheme.security);
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets,
                           const SecuritySettings& security) {
  const std::string name(LOCAL_PAGE_SCHEME);
  // From here WebKit owns the SchemeData and deletes it through the destroy callback.
  webkit_web_context_register_uri_scheme(
      context, name.c_str(), &serve, new SchemeData{assets, &security},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  WebKitSecurityManager* manager = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(manager, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(manager, name.c_str());
}

}  // namespace shell::gtk
