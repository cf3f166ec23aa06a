// Turns the main frame's content-blocking rules into the engine's filter.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace shell::gtk {

struct ContentFilterUnref {
  void operator()(WebKitUserContentFilter* filter) const {
    webkit_user_content_filter_unref(filter);
  }
};
using ContentFilterPtr = std::unique_ptr<WebKitUserContentFilter, ContentFilterUnref>;

// Compiles rules (the engine's JSON form) off the loop thread and calls done on it, once: with
// the filter, or with none when the engine could not make one. The engine compiles into a folder;
// a private temporary one serves and is removed as soon as the filter is made, so no file stays.
void compile_content_filter(const std::string& rules_json,
                            std::function<void(ContentFilterPtr)> done);

}  // namespace shell::gtk
