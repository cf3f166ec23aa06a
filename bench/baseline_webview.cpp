// The baseline of the start-up and memory benchmarks: the least a WebKitGTK program must do to
// show the same embedded start page from the same scheme — one window, one web view, no shell.
// With --exit it ends at once: the cost of starting a process linked against GTK and WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <vector>

#include "offline/embedded_assets.h"
#include "shell/assets.h"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer /*data*/) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw_path != nullptr ? raw_path : "";
  auto asset = shell::load_asset(kestrova::EMBEDDED_ASSETS, path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::size_t size = asset->size();
  auto* owned = new std::vector<std::uint8_t>(std::move(*asset));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const std::string type = shell::content_type_for(path);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--exit") == 0) return 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "kestrova", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kestrova");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kestrova");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kestrova Poker");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kestrova://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
