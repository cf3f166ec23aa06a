#include "shell/gtk/window/page_extension.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "shell/fatal.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/platform.h"
#include "shell/gtk/window/guarded.h"
#include "shell/gtk/window/main_window.h"
#include "shell/page_call_origin.h"

namespace shell::gtk {
namespace {

// The engine asks for the settings as it starts each web process.
struct Loader {
  std::string folder;
  std::function<ExtensionSettings()> settings;
};

void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  const auto& loader = *static_cast<Loader*>(data);
  webkit_web_context_set_web_extensions_directory(context, loader.folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, settings_to_variant(loader.settings()));
}

void reply(WebKitUserMessage* message, bool resolved, const std::string& text) {
  webkit_user_message_send_reply(
      message,
      webkit_user_message_new(MESSAGE_PAGE_CALL, g_variant_new("(bs)", resolved, text.c_str())));
}

// Every page call is checked; nothing runs on the host for a refused one and nothing is logged.
void answer_page_call(MainWindow& state, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
    reply(message, false, "command not allowed");
    return;
  }
  const char* command = nullptr;
  const char* frame_address = nullptr;
  g_variant_get(parameters, "(&s&s)", &command, &frame_address);
  // A frame's own address is its document's, except while the main frame shows an error page
  // (whose address is the failed one) or is on its way to another page: then the call has no
  // origin a grant could name.
  const bool addresses_are_documents = state.loads.shows_document();
  const CallOrigin origin = page_call_origin(addresses_are_documents ? frame_address : "");
  PageCall call;
  call.command = command;
  call.origin = origin.origin;
  call.from_local_page = origin.from_local_page;
  call.window_label = state.label;
  call.webview_label = state.label;
  bool allowed = false;
  if (call.command.empty() == false && state.handlers.is_page_call_allowed) {
    allowed = guarded([&] { return state.handlers.is_page_call_allowed(call); }, false);
  }
  // The shell carries no host commands of its own behind the channel, so even a granted call
  // has nothing to run. The answer names the origin the call was judged by: the caller's own.
  reply(message, false,
        std::string(allowed ? "unknown command" : "command not allowed") + " (origin " +
            origin.origin + ")");
}

gboolean on_user_message(WebKitWebView* /*view*/, WebKitUserMessage* message, gpointer data) {
  auto& state = *static_cast<MainWindow*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  if (name == MESSAGE_READY) {
    release_held_navigations(state);
    return TRUE;
  }
  if (name == MESSAGE_PAGE_CALL) {
    answer_page_call(state, message);
    return TRUE;
  }
  if (name == MESSAGE_NOT_SERVED) {
    // The engine made this window's page anew under an id the extension does not know (a process
    // swap the settings below did not prevent): its documents would show unfiltered and without
    // the bridge, and its links would be lost. The program stops, saying why.
    fatal(state.platform->product_name() + " cannot go on",
          "the page moved to a process where its extension does not serve it");
  }
  return FALSE;
}

// The extension says it serves the page as the page is made in its process, so before any of its
// documents commits (both travel the process's one connection, in order). A document that
// commits first shows in a process without it: no filter and no bridge, the links it should take
// would be lost. The program stops then, saying why.
void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  const auto& state = *static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && state.awaiting_extension) {
    fatal(state.platform->product_name() + " could not start",
          "the page extension did not load in the page's process");
  }
}

// A new process loads the extension afresh: until it says so, nothing relies on it.
void on_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/,
                           gpointer data) {
  static_cast<MainWindow*>(data)->awaiting_extension = true;
}

// The extension knows a page by the id it had as its process started. A page the engine moves to
// another process gets a new id there, which no process's settings name: it would show its
// documents unfiltered and without the bridge. The engine moves a page when a document asks for a
// browsing context group of its own (Cross-Origin-Opener-Policy) or, where it swaps processes on
// cross-site navigations, for those: the main window's page stays where it is.
constexpr std::array<std::string_view, 2> PAGE_MOVING_FEATURES{"CrossOriginOpenerPolicy",
                                                               "ProcessSwapOnCrossSiteNavigation"};

void keep_in_its_process(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::ranges::find(PAGE_MOVING_FEATURES, webkit_feature_get_identifier(feature)) !=
        PAGE_MOVING_FEATURES.end()) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

Result<std::string> page_extension_folder() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<const void*>(&page_extension_folder), &self) == 0 ||
      self.dli_fname == nullptr) {
    return fail("cannot find the program's own folder");
  }
  GCharPtr real(g_canonicalize_filename(self.dli_fname, nullptr));
  GCharPtr here(g_path_get_dirname(real.get()));
  GCharPtr folder(g_build_filename(here.get(), EXTENSION_FOLDER, nullptr));
  GCharPtr module(g_build_filename(folder.get(), "libkestrova-web-process.so", nullptr));
  if (!g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) {
    return fail(std::string("the page extension is missing: ") + module.get());
  }
  return std::string(folder.get());
}

void load_page_extension(WebKitWebContext* context, std::string folder,
                         std::function<ExtensionSettings()> settings) {
  auto* loader = new Loader{std::move(folder), std::move(settings)};
  g_signal_connect_data(
      context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), loader,
      +[](gpointer data, GClosure* /*closure*/) { delete static_cast<Loader*>(data); },
      static_cast<GConnectFlags>(0));
}

void attach_page_extension(WebKitWebView* view, MainWindow& state) {
  keep_in_its_process(view);
  state.awaiting_extension = true;
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), &state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
}

void release_held_navigations(MainWindow& state) {
  state.awaiting_extension = false;
  for (const GRef<WebKitPolicyDecision>& decision : std::exchange(state.held_decisions, {})) {
    webkit_policy_decision_use(decision.get());
  }
}

}  // namespace shell::gtk
