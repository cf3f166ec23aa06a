// The web-process extension: loaded by the engine into every web process of the program, it
// serves the pages of the main window and nothing else. A popup is a view related to the main
// window's, in the same process and with the same user-content manager, so whatever the window
// put there would reach the popup too; here each page is told apart by its id. A main-window page
// gets, in every frame, the init scripts (as flagged) and the command channel, and its main
// frame's web documents pass the filter (main_frame_rules.h). Any other page gets nothing: it
// roams as the popup rule in the window lets it, with no bridge and no channel.
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/web_process/main_frame_rules.h"
#include "shell/gtk/web_process/page_protocol.h"

namespace shell::gtk {
namespace {

// Set once, when the process loads the extension; lives as long as the process.
const ExtensionSettings* settings = nullptr;
WebKitWebExtension* extension = nullptr;

const ExtensionPage* main_window_page(WebKitWebPage* page) {
  const auto found =
      std::ranges::find(settings->pages, webkit_web_page_get_id(page), &ExtensionPage::id);
  return found != settings->pages.end() ? &*found : nullptr;
}

// The address of the main frame's document request under way (the last hop of its redirects), kept
// on the page.
constexpr const char* MAIN_REQUEST_KEY = "kestrova-main-request";

// Whether a request is the main frame's document. For a potentially trustworthy address the
// engine says so in Sec-Fetch-Dest (set by the engine, never by a page): "document" for a
// top-level document, "iframe" for a frame. Over plain http it sends no such header; then it is
// told by its address: the engine makes the page's address that of a main-frame load as the load
// starts, just before its request is sent, and a redirect continues the request before it.
// (A frame taken for the main frame could only be stopped, never let through.)
bool is_main_frame_document(WebKitWebPage* page, WebKitURIRequest* request,
                            WebKitURIResponse* redirected) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination != nullptr) return std::string_view(destination) == "document";
  const auto same = [](const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::string_view(a) == b;
  };
  if (redirected == nullptr) {
    return same(webkit_uri_request_get_uri(request), webkit_web_page_get_uri(page));
  }
  const char* from = webkit_uri_response_get_uri(redirected);
  const auto* main_request =
      static_cast<const std::string*>(g_object_get_data(G_OBJECT(page), MAIN_REQUEST_KEY));
  return same(from, webkit_web_page_get_uri(page)) ||
         (main_request != nullptr && same(from, main_request->c_str()));
}

// The main frame's filter. A stopped request goes to an address no one serves instead, so that
// its load fails at once with an address the window can read back: stopping it outright would
// have the engine show an empty page in place of the one on show.
gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer data) {
  const auto& served = *static_cast<const ExtensionPage*>(data);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr || !is_main_frame_document(page, request, redirected)) return FALSE;
  g_object_set_data_full(
      G_OBJECT(page), MAIN_REQUEST_KEY, new std::string(uri),
      +[](gpointer text) { delete static_cast<std::string*>(text); });
  if (main_frame_request_stopped(uri, served.main_frame_filters)) {
    webkit_uri_request_set_uri(request, stopped_request_address(uri).c_str());
  }
  return FALSE;
}

// What one frame's channel function holds: the frame, and the page it belongs to by id (a page
// may go before a function of its frames is collected).
struct Caller {
  WebKitFrame* frame;
  guint64 page_id;
};

struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
};

std::string command_name(JSCValue* value) {
  auto text = [](JSCValue* string) {
    char* raw = jsc_value_to_string(string);
    std::string out = raw != nullptr ? raw : "";
    g_free(raw);
    return out;
  };
  if (jsc_value_is_string(value)) return text(value);
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "cmd")) {
    JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
    std::string out = jsc_value_is_string(cmd) ? text(cmd) : "";
    g_object_unref(cmd);
    return out;
  }
  return "";
}

void settle(JSCValue* callback, const char* text) {
  JSCValue* result = jsc_value_function_call(callback, G_TYPE_STRING, text, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GVariant* answer = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
  gboolean resolved = FALSE;
  const char* text = "command not allowed";
  if (answer != nullptr && g_variant_is_of_type(answer, G_VARIANT_TYPE("(bs)"))) {
    g_variant_get(answer, "(b&s)", &resolved, &text);
  }
  settle(resolved ? call->resolve : call->reject, text);
  if (reply != nullptr) g_object_unref(reply);
  g_object_unref(call->resolve);
  g_object_unref(call->reject);
}

// The address of the document that runs in the context, from its own location, which no page can
// redefine. Not the engine's address of the frame: that names a load on its way from the moment
// it starts, while the document it is to replace still runs and calls.
std::optional<std::string> document_address(JSCContext* context) {
  std::optional<std::string> address;
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* location = jsc_value_object_get_property(global, "location");
  if (jsc_value_is_object(location)) {
    JSCValue* href = jsc_value_object_get_property(location, "href");
    if (jsc_value_is_string(href)) {
      char* text = jsc_value_to_string(href);
      if (text != nullptr) address = text;
      g_free(text);
    }
    g_object_unref(href);
  }
  g_object_unref(location);
  g_object_unref(global);
  jsc_context_clear_exception(context);
  return address;
}

// The channel's native half: the page's message goes to the window with the address of the
// calling frame's document, so that the call is judged by that frame's origin, not the page's.
// A function kept from an earlier document of the frame speaks for no document: it is refused.
// A document of no origin (a sandboxed frame's, whatever its address) names no address: its
// call has no origin a grant could name.
void post(JSCValue* message, JSCValue* resolve, JSCValue* reject, gboolean no_origin,
          Caller* caller) {
  WebKitWebPage* page = webkit_web_extension_get_page(extension, caller->page_id);
  JSCContext* now = webkit_frame_get_js_context(caller->frame);
  const bool current = now != nullptr && now == jsc_context_get_current();
  std::optional<std::string> uri =
      page != nullptr && current ? document_address(now) : std::nullopt;
  if (uri && no_origin != FALSE) uri = "";
  if (now != nullptr) g_object_unref(now);
  if (!uri) {
    settle(reject, "command not allowed");
    return;
  }
  const std::string command = command_name(message);
  WebKitUserMessage* call = webkit_user_message_new(
      MESSAGE_PAGE_CALL, g_variant_new("(ss)", command.c_str(), uri->c_str()));
  auto* pending =
      new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(page, call, nullptr, on_reply, pending);
}

void forget_caller(gpointer data) {
  auto* caller = static_cast<Caller*>(data);
  g_object_unref(caller->frame);
  delete caller;
}

// window.webkit.messageHandlers.<channel>.postMessage(message) returns a promise, as the engine's
// own channel did; the page cannot reach the native function behind it. Whether the calling
// document has an origin at all is asked of its domain (empty for none) through the engine's own
// getter, taken before any script of the page has run.
constexpr const char* CHANNEL_SCRIPT = R"js((function (channel, send) {
  var E = Error, P = Promise, freeze = Object.freeze, apply = Reflect.apply;
  var domainOf = Object.getOwnPropertyDescriptor(Document.prototype, "domain").get;
  var handler = freeze({ postMessage: function (message) {
    var noOrigin = apply(domainOf, document, []) === "";
    return new P(function (resolve, reject) {
      send(message, resolve, function (text) { reject(new E(text)); }, noOrigin);
    });
  } });
  var handlers = {};
  Object.defineProperty(handlers, channel, { value: handler, enumerable: true });
  Object.defineProperty(window, "webkit", { value: freeze({ messageHandlers: freeze(handlers) }) });
}))js";

void run(JSCContext* context, const char* source) {
  JSCValue* result = jsc_context_evaluate(context, source, -1);
  if (result != nullptr) g_object_unref(result);
  jsc_context_clear_exception(context);
}

void add_channel(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  auto* caller = new Caller{WEBKIT_FRAME(g_object_ref(frame)), webkit_web_page_get_id(page)};
  JSCValue* send =
      jsc_value_new_function(context, nullptr, G_CALLBACK(post), caller, forget_caller, G_TYPE_NONE,
                             4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, G_TYPE_BOOLEAN);
  JSCValue* install = jsc_context_evaluate(context, CHANNEL_SCRIPT, -1);
  if (install != nullptr && jsc_value_is_function(install)) {
    JSCValue* done = jsc_value_function_call(install, G_TYPE_STRING, settings->channel.c_str(),
                                             JSC_TYPE_VALUE, send, G_TYPE_NONE);
    if (done != nullptr) g_object_unref(done);
  }
  if (install != nullptr) g_object_unref(install);
  g_object_unref(send);
  jsc_context_clear_exception(context);
}

// Every new document of a frame, before any of its own scripts: the same moment, and the same
// world, as the engine's document-start user scripts.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer /*data*/) {
  const ExtensionPage* served = main_window_page(page);
  if (served == nullptr && webkit_frame_is_main_frame(frame) != FALSE) {
    // Every document of a page served nothing says so to its view: a popup's ignores it, a main
    // window's stops the program (its page was moved under an id no settings name). Said here,
    // not as the page is made: the engine drops what a page it is still moving sends then.
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(MESSAGE_NOT_SERVED, nullptr),
                                         nullptr, nullptr, nullptr);
  }
  if (world != webkit_script_world_get_default() || served == nullptr) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (context == nullptr) return;
  const bool main_frame = webkit_frame_is_main_frame(frame) != FALSE;
  for (const ExtensionScript& script : served->scripts) {
    if (main_frame || !script.main_frame_only) run(context, script.source.c_str());
  }
  if (!settings->channel.empty()) add_channel(context, page, frame);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension* /*extension*/, WebKitWebPage* page, gpointer /*data*/) {
  const ExtensionPage* served = main_window_page(page);
  if (served == nullptr) return;
  if (served->filter_main_frame) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request),
                     const_cast<ExtensionPage*>(served));
  }
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(MESSAGE_READY, nullptr),
                                       nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace shell::gtk

// The engine's entry point. Without the window's settings (a process the window did not start,
// or data it did not make) the extension serves no page, and the window holds its main frame's
// web navigations for want of the ready message.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  using namespace shell::gtk;
  std::optional<ExtensionSettings> parsed = settings_from_variant(const_cast<GVariant*>(data));
  if (!parsed) return;
  shell::gtk::extension = extension;
  settings = new ExtensionSettings(std::move(*parsed));
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
