/*
 * Compiles content-blocking JSON into a WebKit user content filter through a store made in a fresh
 * temporary folder. A heap-allocated Compilation carries the folder path and the done callback
 * across the asynchronous save. The completion callback takes that ownership back, finishes the
 * save (null on failure), deletes the folder's files and the folder, then hands the filter to
 * done.
 */
#include "shell/gtk/window/main_frame_filter.h"

#include <glib/gstdio.h>

#include <utility>

#include "shell/gtk/gobject_ref.h"

namespace shell::gtk {
namespace {

// The compiled filter lives on in the engine's memory (and in every web process it reaches) once
// made, so its files can go.
void remove_folder(const char* path) {
  if (GDir* dir = g_dir_open(path, 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      GCharPtr file(g_build_filename(path, name, nullptr));
      g_unlink(file.get());
    }
    g_dir_close(dir);
  }
  g_rmdir(path);
}

struct Compilation {
  std::string folder;
  std::function<void(ContentFilterPtr)> done;
};

}  // namespace

void compile_content_filter(const std::string& rules_json,
                            std::function<void(ContentFilterPtr)> done) {
  // When no temporary folder can be made, done hears null at once, before this function returns.
  GCharPtr folder(g_dir_make_tmp("kestrova-filter-XXXXXX", nullptr));
  if (!folder) {
    done(nullptr);
    return;
  }
  GRef<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(folder.get()));
  GBytesPtr rules(g_bytes_new(rules_json.data(), rules_json.size()));
  auto* compilation = new Compilation{folder.get(), std::move(done)};
  webkit_user_content_filter_store_save(
      store.get(), "main-frame", rules.get(), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Ownership returns here, so the Compilation is freed once done has run.
        std::unique_ptr<Compilation> finished(static_cast<Compilation*>(data));
        ContentFilterPtr filter(webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr));
        remove_folder(finished->folder.c_str());
        finished->done(std::move(filter));
      },
      compilation);
}

}  // namespace shell::gtk
