#include "web_view.h"
#include "shell/win32/text.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "certificates.h"
#include "control.h"
#include "environment.h"
#include "event_args.h"
#include "questions.h"
#include "settings.h"
#include "shell/win32/engine/webview2_abi_loads.h"

namespace standin {

// COREWEBVIEW2_WEB_ERROR_STATUS values the page model gives.
constexpr wv2::Enum32 STATUS_UNKNOWN = 0;
constexpr wv2::Enum32 STATUS_CONNECTION_ABORTED = 9;
constexpr wv2::Enum32 STATUS_OPERATION_CANCELED = 14;
constexpr int HTTP_OK = 200;
// A registration travels to the browser and back: its answer comes after a navigation that was
// asked at the same moment has started, as it can with the real runtime.
constexpr int SCRIPT_REGISTRATION_HOPS = 3;

struct Registration {
  std::int64_t token;
  IUnknown* handler;  // one reference of ours
};

struct WebView {
  Object object;
  bool closed = false;
  int generation = browser_generation();  // dead once its browser process has gone
  int environment = 0;                    // the serial number of the environment it came from
  bool in_owned_window = false;           // a popup window of the host's shows it
  bool hung = false;                      // its renderer does not respond
  bool renderer_gone = false;             // its main frame's renderer exited; no document since
  std::vector<Registration> starting, frame_starting, completed, content_loading, new_window,
      resource, message, failed;
  std::vector<Registration> permission, download, window_close;  // the runtime's questions
  std::vector<Registration> context_menu, certificate_error;     // versions 11 and 14
  // "" for a web view the host shows as its own, "popup-" once the host gave it as a page's new
  // window: the record's lines of its page carry it, so that the two pages are told apart.
  std::string tag;
  std::int64_t next_token = 0;
  std::vector<std::wstring> filters;
  std::vector<Script> scripts;  // registrations that have answered
  std::uint64_t next_script = 0;
  std::wstring source = L"about:blank";
  std::uint64_t document = 0;  // the number of the document shown
  std::uint64_t next_navigation = 0;
  std::uint64_t pending_navigation = 0;  // started and not completed, or 0
  std::vector<Script> scripts_for_pending;
  std::vector<Script> scripts_in_document;
  std::optional<wv2::Enum32> failing_load;
  // How the next main-frame load ends besides (the control channel's *-next commands).
  std::optional<int> http_error_next;                 // an HTTP error document of that status
  bool stop_next = false;                             // the page calls window.stop()
  std::optional<wv2::Enum32> certificate_error_next;  // the server's certificate is bad
  std::wstring first_address;  // the pending navigation's first address, before redirects
  bool pending_user = false;   // whether the pending navigation was the player's
  // Downloads the page's scripts started in the document shown without a click, and how the
  // host answered the question about several of them (DEFAULT until asked).
  int automatic_downloads = 0;
  wv2::PermissionState automatic_answer = wv2::PERMISSION_STATE_DEFAULT;
  std::deque<std::wstring> script_answers;
  // ExecuteScript calls made while a navigation was under way run in its document.
  std::vector<std::pair<std::wstring, wv2::ICoreWebView2ExecuteScriptCompletedHandler*>> deferred;
  // Those made while the renderer hangs wait for it.
  std::vector<std::pair<std::wstring, wv2::ICoreWebView2ExecuteScriptCompletedHandler*>> waiting;
  ViewSettings settings;
};

namespace {

using ViewIface = wv2::ICoreWebView2;
WebView* current = nullptr;  // the web view the control channel drives
// The network's answers besides a page: addresses (without fragment) that answer with an
// attachment, and redirects.
std::set<std::wstring> download_addresses;
std::map<std::wstring, std::wstring> redirects;
WebView* last_popup = nullptr;  // the last web view the host gave as a page's new window
std::set<WebView*> views;       // every web view not yet destroyed
// How often the runtime says again that a renderer does not respond (it says "every few seconds").
constexpr UINT UNRESPONSIVE_REPEAT_MS = 2000;

// Work posted for a web view keeps it alive until it has run.
using Held = std::shared_ptr<WebView>;
Held hold(WebView* view) {
  ++view->object.refs;
  return {view, [](WebView* held) { reinterpret_cast<IUnknown*>(held)->Release(); }};
}

WebView* view_of(ViewIface* self) {
  return from<WebView>(self);
}

bool is_dead(const WebView* view) {
  return view->generation != browser_generation();
}

bool usable_view(WebView* view, const char* method) {
  if (!on_owner_thread(method)) return false;
  if (is_dead(view)) {
    dead_call(method);
    return false;
  }
  if (!view->closed) return true;
  note({"fault", "called-after-close", method});
  return false;
}

// ---- events ------------------------------------------------------------------------------------

template <class Fn>
struct ArgsOf;
template <class Self, class Args>
struct ArgsOf<HRESULT(STDMETHODCALLTYPE*)(Self*, ViewIface*, Args*)> {
  using type = Args;
};

template <class Handler>
void raise(WebView* view, std::vector<Registration>& list, Object* args, const char* event) {
  using Args = typename ArgsOf<decltype(std::declval<Handler&>().lpVtbl->Invoke)>::type;
  // A handler may remove itself meanwhile: each keeps a reference of ours until it has run.
  std::vector<IUnknown*> handlers;
  for (const Registration& registration : list) {
    registration.handler->AddRef();
    handlers.push_back(registration.handler);
  }
  for (IUnknown* handler : handlers) {
    if (!view->closed) {
      const InHandler running(event);
      auto* typed = reinterpret_cast<Handler*>(handler);
      typed->lpVtbl->Invoke(typed, interface_of(view), reinterpret_cast<Args*>(args));
    }
    handler->Release();
  }
}

template <class Handler>
HRESULT add_handler(WebView* view, std::vector<Registration>& list, Handler* handler,
                    wv2::EventRegistrationToken* token, const char* method) {
  if (!usable_view(view, method)) return CLOSED;
  if (handler == nullptr || token == nullptr) return E_POINTER;
  auto* unknown = reinterpret_cast<IUnknown*>(handler);
  unknown->AddRef();
  token->value = ++view->next_token;
  list.push_back({token->value, unknown});
  note({"handler-added", method});
  return S_OK;
}

HRESULT remove_handler(WebView* view, std::vector<Registration>& list,
                       wv2::EventRegistrationToken token, const char* method) {
  if (!usable_view(view, method)) return CLOSED;
  for (auto at = list.begin(); at != list.end(); ++at) {
    if (at->token == token.value) {
      IUnknown* handler = at->handler;
      list.erase(at);
      handler->Release();
      note({"handler-removed", method});
      return S_OK;
    }
  }
  // An unknown token is not documented: the stand-in refuses it.
  note({"fault", "unknown-token", method});
  return E_INVALIDARG;
}

#define STANDIN_EVENT(Name, list, Handler)                                                      \
  HRESULT STDMETHODCALLTYPE add_##Name(ViewIface* self, Handler* handler,                       \
                                       wv2::EventRegistrationToken* token) {                    \
    return add_handler(view_of(self), view_of(self)->list, handler, token, "add_" #Name);       \
  }                                                                                             \
  HRESULT STDMETHODCALLTYPE remove_##Name(ViewIface* self, wv2::EventRegistrationToken token) { \
    return remove_handler(view_of(self), view_of(self)->list, token, "remove_" #Name);          \
  }
STANDIN_EVENT(NavigationStarting, starting, wv2::ICoreWebView2NavigationStartingEventHandler)
STANDIN_EVENT(FrameNavigationStarting, frame_starting,
              wv2::ICoreWebView2NavigationStartingEventHandler)
STANDIN_EVENT(NavigationCompleted, completed, wv2::ICoreWebView2NavigationCompletedEventHandler)
STANDIN_EVENT(ContentLoading, content_loading, wv2::ICoreWebView2ContentLoadingEventHandler)
STANDIN_EVENT(NewWindowRequested, new_window, wv2::ICoreWebView2NewWindowRequestedEventHandler)
STANDIN_EVENT(WebResourceRequested, resource, wv2::ICoreWebView2WebResourceRequestedEventHandler)
STANDIN_EVENT(WebMessageReceived, message, wv2::ICoreWebView2WebMessageReceivedEventHandler)
STANDIN_EVENT(ProcessFailed, failed, wv2::ICoreWebView2ProcessFailedEventHandler)
STANDIN_EVENT(PermissionRequested, permission, wv2::ICoreWebView2PermissionRequestedEventHandler)
STANDIN_EVENT(WindowCloseRequested, window_close,
              wv2::ICoreWebView2WindowCloseRequestedEventHandler)
#undef STANDIN_EVENT

// ICoreWebView2_4's downloads, on the same object.
HRESULT STDMETHODCALLTYPE add_DownloadStarting(
    wv2::ICoreWebView2_4* self, wv2::ICoreWebView2DownloadStartingEventHandler* handler,
    wv2::EventRegistrationToken* token) {
  WebView* view = from<WebView>(self);
  return add_handler(view, view->download, handler, token, "add_DownloadStarting");
}
HRESULT STDMETHODCALLTYPE remove_DownloadStarting(wv2::ICoreWebView2_4* self,
                                                  wv2::EventRegistrationToken token) {
  WebView* view = from<WebView>(self);
  return remove_handler(view, view->download, token, "remove_DownloadStarting");
}

// ICoreWebView2_11's context menu and ICoreWebView2_14's certificate question, on the same object.
HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
    wv2::ICoreWebView2_11* self, wv2::ICoreWebView2ContextMenuRequestedEventHandler* handler,
    wv2::EventRegistrationToken* token) {
  WebView* view = from<WebView>(self);
  return add_handler(view, view->context_menu, handler, token, "add_ContextMenuRequested");
}
HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(wv2::ICoreWebView2_11* self,
                                                      wv2::EventRegistrationToken token) {
  WebView* view = from<WebView>(self);
  return remove_handler(view, view->context_menu, token, "remove_ContextMenuRequested");
}
HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
    wv2::ICoreWebView2_14* self,
    wv2::ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler,
    wv2::EventRegistrationToken* token) {
  WebView* view = from<WebView>(self);
  return add_handler(view, view->certificate_error, handler, token,
                     "add_ServerCertificateErrorDetected");
}
HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(wv2::ICoreWebView2_14* self,
                                                                wv2::EventRegistrationToken token) {
  WebView* view = from<WebView>(self);
  return remove_handler(view, view->certificate_error, token,
                        "remove_ServerCertificateErrorDetected");
}

// ---- the page model ----------------------------------------------------------------------------

// The filter syntax: '*' any run, '?' one character, over the whole address.
bool matches(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern.front() != L'?' && pattern.front() != text.front()) return false;
  return matches(pattern.substr(1), text.substr(1));
}

void note_scripts(const char* kind, std::uint64_t document, const std::vector<Script>& scripts) {
  for (const Script& script : scripts)
    note({kind, number(static_cast<std::int64_t>(document)), script.text});
}

void run_script(WebView* view, const std::wstring& script,
                wv2::ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  note({view->tag + "execute-script", number(static_cast<std::int64_t>(view->document)),
        shell::win32::to_utf8(view->source), shell::win32::to_utf8(script)});
  std::wstring answer = L"null";  // no script engine: undefined, as far as the page knows
  if (!view->script_answers.empty()) {
    answer = std::move(view->script_answers.front());
    view->script_answers.pop_front();
  }
  if (handler != nullptr) {
    {
      const InHandler running("ExecuteScript completion");
      handler->lpVtbl->Invoke(handler, S_OK, answer.c_str());
    }
    answer.assign(answer.size(), L'#');  // the host had to copy it during the call
    handler->lpVtbl->Release(handler);
  }
}

void complete(WebView* view, std::uint64_t id, bool success, wv2::Enum32 status,
              int http_status = 0) {
  note({view->tag + "navigation-completed", number(static_cast<std::int64_t>(id)),
        success ? "success" : "failure", number(status), number(http_status)});
  auto* args = make_navigation_completed_args(success, status, id, http_status);
  raise<wv2::ICoreWebView2NavigationCompletedEventHandler>(view, view->completed, &args->object,
                                                           "NavigationCompleted");
  expire(&args->object);
}

void run_script_later(WebView* view, std::wstring script,
                      wv2::ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  post([held = hold(view), script = std::move(script), handler] {
    if (!held->closed) {
      run_script(held.get(), script, handler);
    } else if (handler != nullptr) {
      handler->lpVtbl->Release(handler);
    }
  });
}

void flush_deferred_scripts(WebView* view) {
  for (auto& deferred : std::exchange(view->deferred, {})) {
    run_script_later(view, std::move(deferred.first), deferred.second);
  }
}

// How a main-frame load ends: a document of the address (the page, an HTTP error document, a page
// that stopped itself), or the engine's error page.
struct LoadEnd {
  bool success;
  wv2::Enum32 status;
  bool error_page;
  int http_status;
};
constexpr LoadEnd LOADED{true, STATUS_UNKNOWN, false, HTTP_OK};

// The main document of the address is made (or its error page), then the navigation completes.
void finish_load(WebView* view, std::uint64_t id, const std::wstring& uri, LoadEnd end) {
  if (view->closed || view->pending_navigation != id) return;
  view->pending_navigation = 0;
  ++view->document;
  view->renderer_gone = false;
  view->automatic_downloads = 0;
  view->automatic_answer = wv2::PERMISSION_STATE_DEFAULT;
  // Source during and after a failed navigation is not documented: the stand-in shows the failed
  // address, so that only the navigation's outcome tells an error page from the page.
  view->source = uri;
  view->scripts_in_document = std::move(view->scripts_for_pending);
  const bool success = !end.error_page;  // a document of the address, whatever its outcome
  note({view->tag + (success ? "document" : "error-page"),
        number(static_cast<std::int64_t>(view->document)), shell::win32::to_utf8(uri)});
  // The new document (or the engine's error page) is committed: SourceChanged, then ContentLoading.
  auto* loading = make_content_loading_args(end.error_page, id);
  raise<wv2::ICoreWebView2ContentLoadingEventHandler>(view, view->content_loading, &loading->object,
                                                      "ContentLoading");
  expire(&loading->object);
  if (view->closed) return;
  // Document scripts run in pages, not in the engine's error page.
  if (success) {
    note_scripts((view->tag + "document-script").c_str(), view->document,
                 view->scripts_in_document);
  }
  flush_deferred_scripts(view);
  complete(view, id, end.success, end.status, end.http_status);
}

std::wstring without_fragment(const std::wstring& uri) {
  return uri.substr(0, uri.find(L'#'));
}

// The address a download names: which hop, with or without the page's fragment, is not
// documented (runtime.h: fact).
std::wstring download_address(const std::wstring& first, const std::wstring& last) {
  std::wstring address = fact("download-uri", "last") == "first" ? first : last;
  const std::size_t hash = first.find(L'#');
  if (fact("download-fragment", "kept") == "dropped") {
    address = without_fragment(address);
  } else if (address.find(L'#') == std::wstring::npos && hash != std::wstring::npos) {
    address += first.substr(hash);  // a redirect keeps the fragment its target lacks
  }
  return address;
}

// A navigation whose answer is an attachment: the page stays, the navigation ends as aborted
// before the download begins (the order users report), with no error page.
void became_download(WebView* view, std::uint64_t id, const std::wstring& uri) {
  view->pending_navigation = 0;
  note({view->tag + "navigation-became-download", number(static_cast<std::int64_t>(id)),
        shell::win32::to_utf8(uri)});
  flush_deferred_scripts(view);
  const int http = std::stoi(fact("download-http-status", "200"));
  complete(view, id, false, STATUS_CONNECTION_ABORTED, http);
  if (view->closed) return;
  page_downloads(view != current, download_address(view->first_address, uri));
}

// The certificate was bad: the navigation completes with its status first, then the host is
// asked (certificates.h); unasked, the runtime shows its warning page, which lets the player on.
void certificate_refused_by_runtime(WebView* view, std::uint64_t id, const std::wstring& uri,
                                    wv2::Enum32 status) {
  view->pending_navigation = 0;
  flush_deferred_scripts(view);
  complete(view, id, false, status, 0);
  if (view->closed) return;
  if (view->certificate_error.empty()) {
    show_certificate_warning(view, uri);
  } else {
    ask_about_certificate(view, uri, status);
  }
}

void answer_from_network(WebView* view, std::uint64_t id, const std::wstring& uri) {
  // The stand-in's network answers every address, unless the test made the next load fail.
  note({view->tag + "network", shell::win32::to_utf8(uri)});
  if (download_addresses.contains(without_fragment(uri))) {
    became_download(view, id, uri);
    return;
  }
  if (view->failing_load) {
    const wv2::Enum32 status = *view->failing_load;
    view->failing_load.reset();
    finish_load(view, id, uri, {false, status, true, 0});
    return;
  }
  if (const auto status = std::exchange(view->certificate_error_next, std::nullopt)) {
    certificate_refused_by_runtime(view, id, uri, *status);
    return;
  }
  if (const auto http = std::exchange(view->http_error_next, std::nullopt)) {
    const auto status = static_cast<wv2::Enum32>(std::stoi(fact("http-error-status", "0")));
    finish_load(view, id, uri, {false, status, false, *http});
    return;
  }
  if (std::exchange(view->stop_next, false)) {
    // The document came (200) and the page stopped loading before its load event.
    finish_load(view, id, uri, {false, STATUS_CONNECTION_ABORTED, false, HTTP_OK});
    return;
  }
  finish_load(view, id, uri, LOADED);
}

// The response is read off the UI thread, as the runtime does; the page goes on once it is in.
void take_response(WebView* view, const std::wstring& uri, WebResourceResponse* response,
                   std::function<void(WebView*, bool success)> then) {
  std::thread([held = hold(view), uri, response, then = std::move(then)]() mutable {
    std::string body;
    if (response->content != nullptr) {
      char buffer[4096];
      ULONG got = 0;
      LARGE_INTEGER start{};
      response->content->Seek(start, STREAM_SEEK_SET, nullptr);
      while (SUCCEEDED(response->content->Read(buffer, sizeof buffer, &got)) && got > 0) {
        body.append(buffer, got);
      }
    }
    post([held = std::move(held), uri, response, body = std::move(body), then = std::move(then)] {
      note({held->tag + "resource", shell::win32::to_utf8(uri), number(response->status),
            shell::win32::to_utf8(response->reason), shell::win32::to_utf8(response->headers),
            body});
      const bool success = response->status < 400;
      reinterpret_cast<IUnknown*>(response)->Release();
      then(held.get(), success);
    });
  }).detach();
}

// A request the host's filters take is put to its handlers first: their response (one reference
// for the caller), or null when the request goes to the network as usual.
WebResourceResponse* ask_host(WebView* view, const std::wstring& uri) {
  bool filtered = false;
  for (const std::wstring& filter : view->filters) filtered = filtered || matches(filter, uri);
  if (!filtered) return nullptr;
  auto* args = make_web_resource_requested_args(uri);
  raise<wv2::ICoreWebView2WebResourceRequestedEventHandler>(view, view->resource, &args->object,
                                                            "WebResourceRequested");
  WebResourceResponse* response = args->response;
  if (response != nullptr) ++response->object.refs;
  expire(&args->object);
  return response;
}

void redirect(WebView* view, std::uint64_t id, const std::wstring& to);

void load(WebView* view, std::uint64_t id, const std::wstring& uri) {
  if (view->closed || view->pending_navigation != id) return;
  if (const auto hop = redirects.find(without_fragment(uri)); hop != redirects.end()) {
    redirect(view, id, hop->second);
    return;
  }
  WebResourceResponse* response = ask_host(view, uri);
  if (response == nullptr) {
    answer_from_network(view, id, uri);
    return;
  }
  take_response(view, uri, response, [id, uri](WebView* held, bool success) {
    finish_load(held, id, uri, success ? LOADED : LoadEnd{false, STATUS_UNKNOWN, true, 0});
  });
}

// The main frame's or a frame's navigation, as its handlers and the record see it.
struct NavigationEvent {
  std::vector<Registration> WebView::*handlers;
  const char* event;
  const char* kind;  // the record's "<kind>-starting" and "<kind>-decided"
};
constexpr NavigationEvent MAIN_FRAME{&WebView::starting, "NavigationStarting", "navigation"};
constexpr NavigationEvent FRAME{&WebView::frame_starting, "FrameNavigationStarting",
                                "frame-navigation"};

// Raises the navigation's starting event (both take the same arguments) and notes it and the
// host's decision; true when the host cancelled.
bool ask_to_start(WebView* view, const NavigationEvent& navigation, const std::wstring& uri,
                  bool user_initiated, std::uint64_t id, bool redirected = false) {
  const std::string kind = navigation.kind;
  note({view->tag + kind + "-starting", number(static_cast<std::int64_t>(id)),
        shell::win32::to_utf8(uri), user_initiated ? "user" : "script"});
  auto* args = make_navigation_starting_args(uri, user_initiated, id);
  args->redirected = redirected ? TRUE : FALSE;
  raise<wv2::ICoreWebView2NavigationStartingEventHandler>(view, view->*navigation.handlers,
                                                          &args->object, navigation.event);
  const bool cancelled = args->cancel != FALSE;
  expire(&args->object);
  note({view->tag + kind + "-decided", number(static_cast<std::int64_t>(id)),
        cancelled ? "cancelled" : "allowed"});
  return cancelled;
}

// A redirect: one more NavigationStarting for the new address under the same id.
void redirect(WebView* view, std::uint64_t id, const std::wstring& to) {
  note({view->tag + "redirect", number(static_cast<std::int64_t>(id)), shell::win32::to_utf8(to)});
  const bool cancelled = ask_to_start(view, MAIN_FRAME, to, view->pending_user, id, true);
  if (view->closed || view->pending_navigation != id) return;
  if (cancelled) {
    view->pending_navigation = 0;
    flush_deferred_scripts(view);
    complete(view, id, false, STATUS_OPERATION_CANCELED);
    return;
  }
  post([held = hold(view), id, to] { load(held.get(), id, to); });
}

void start_navigation(WebView* view, std::wstring uri, bool user_initiated) {
  // A popup of the host's that goes to its page by itself, never given as a new window.
  if (view->in_owned_window) view->tag = "popup-";
  if (view->closed) return;
  if (view->hung) {
    // The engine gives the new document a new renderer; scripts that waited run in it.
    view->hung = false;
    note({"hung-renderer-replaced"});
    for (auto& waiting : std::exchange(view->waiting, {}))
      view->deferred.push_back(std::move(waiting));
  }
  if (view->pending_navigation != 0) {
    // Overlapping navigations: the earlier one ends as cancelled once the next has started.
    const std::uint64_t earlier = view->pending_navigation;
    view->pending_navigation = 0;
    complete(view, earlier, false, STATUS_OPERATION_CANCELED);
  }
  const std::uint64_t id = ++view->next_navigation;
  view->pending_navigation = id;
  view->first_address = uri;
  view->pending_user = user_initiated;
  view->scripts_for_pending = view->scripts;  // those answered before the navigation started
  const bool cancelled = ask_to_start(view, MAIN_FRAME, uri, user_initiated, id);
  if (view->closed) return;
  if (cancelled) {
    // The page shown stays, Source included.
    post([held = hold(view), id] {
      if (held->closed || held->pending_navigation != id) return;
      held->pending_navigation = 0;
      flush_deferred_scripts(held.get());
      complete(held.get(), id, false, STATUS_OPERATION_CANCELED);
    });
    return;
  }
  // The document's answer may be held back by the test: the navigation stays under way meanwhile.
  run_when_released(L"load",
                    [held = hold(view), id, uri = std::move(uri)] { load(held.get(), id, uri); });
}

// ---- frames
// --------------------------------------------------------------------------------------

// Scheme and authority: enough to tell whether a frame is at the main document's origin.
std::wstring origin_of(const std::wstring& uri) {
  const std::size_t authority = uri.find(L"://");
  if (authority == std::wstring::npos) return {};  // opaque: at no one's origin
  return uri.substr(0, uri.find_first_of(L"/?#", authority + 3));
}

void make_frame_document(WebView* view, const std::wstring& uri) {
  // Document scripts run in every frame's documents as well.
  note({view->tag + "frame-document", number(static_cast<std::int64_t>(view->document)),
        shell::win32::to_utf8(uri)});
  note_scripts((view->tag + "frame-script").c_str(), view->document, view->scripts_in_document);
}

void load_frame(WebView* view, const std::wstring& uri) {
  if (view->closed) return;
  if (download_addresses.contains(without_fragment(uri))) {
    note({view->tag + "frame-navigation-became-download", shell::win32::to_utf8(uri)});
    page_downloads(view != current, uri);
    return;
  }
  // The host's resource filters see the main frame's requests and those of frames at its origin
  // only: any other frame's document comes from the network whatever the filters say.
  const std::wstring origin = origin_of(uri);
  WebResourceResponse* response =
      !origin.empty() && origin == origin_of(view->source) ? ask_host(view, uri) : nullptr;
  if (response == nullptr) {
    note({view->tag + "network", shell::win32::to_utf8(uri)});
    make_frame_document(view, uri);
    return;
  }
  take_response(view, uri, response, [uri](WebView* held, bool success) {
    if (success && !held->closed) make_frame_document(held, uri);
  });
}

// A frame's navigation (a new frame's first one included) raises FrameNavigationStarting, with the
// same arguments as the main frame's; a cancelled one ends there, and the frame keeps what it had.
void start_frame_navigation(WebView* view, std::wstring uri, bool user_initiated) {
  if (view == nullptr || view->closed) return;
  const std::uint64_t id = ++view->next_navigation;
  const bool cancelled = ask_to_start(view, FRAME, uri, user_initiated, id);
  if (view->closed || cancelled) return;
  post([held = hold(view), uri = std::move(uri)] { load_frame(held.get(), uri); });
}

// ---- ICoreWebView2 -----------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE get_settings(ViewIface* self, wv2::ICoreWebView2Settings** settings) {
  WebView* view = view_of(self);
  if (!usable_view(view, "get_Settings")) return CLOSED;
  if (settings == nullptr) return E_POINTER;
  *settings = make_settings(view);
  return S_OK;
}

// What Source answers once the main frame's renderer has exited is not documented: the test
// chooses (control.h: source-after-crash), and the program must not rely on any of the answers.
HRESULT STDMETHODCALLTYPE get_source(ViewIface* self, LPWSTR* uri) {
  WebView* view = view_of(self);
  if (!usable_view(view, "get_Source")) return CLOSED;
  if (view->renderer_gone) {
    wchar_t answer[32] = {};
    GetEnvironmentVariableW(L"KESTROVA_STANDIN_SOURCE_AFTER_CRASH", answer, 32);
    const std::wstring_view chosen(answer);
    if (chosen == L"empty") return give_string(L"", uri);
    if (chosen == L"blank") return give_string(L"about:blank", uri);
    if (chosen == L"error-page") return give_string(L"edge://error-page/", uri);
    if (chosen == L"fails") return E_FAIL;
  }
  return give_string(view->source, uri);
}

HRESULT STDMETHODCALLTYPE navigate(ViewIface* self, LPCWSTR uri) {
  WebView* view = view_of(self);
  if (!usable_view(view, "Navigate")) return CLOSED;
  if (uri == nullptr) return E_INVALIDARG;
  // A navigation asked through the API counts as user-initiated.
  post([held = hold(view), uri = std::wstring(uri)]() mutable {
    start_navigation(held.get(), std::move(uri), true);
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE reload(ViewIface* self) {
  WebView* view = view_of(self);
  if (!usable_view(view, "Reload")) return CLOSED;
  note({"reload", shell::win32::to_utf8(view->source)});
  post([held = hold(view)] { start_navigation(held.get(), held->source, true); });
  return S_OK;
}

void answer_script_registration(
    WebView* view, std::wstring text,
    wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler, int hops) {
  if (hops > 0) {
    post([held = hold(view), text = std::move(text), handler, hops]() mutable {
      answer_script_registration(held.get(), std::move(text), handler, hops - 1);
    });
    return;
  }
  if (view->closed) {
    handler->lpVtbl->Release(handler);
    return;
  }
  std::wstring id = std::to_wstring(++view->next_script);
  view->scripts.push_back({shell::win32::to_utf8(text), shell::win32::to_utf8(id)});
  note({"document-script-added", shell::win32::to_utf8(id)});
  {
    const InHandler running("AddScriptToExecuteOnDocumentCreated completion");
    handler->lpVtbl->Invoke(handler, S_OK, id.c_str());
  }
  id.assign(id.size(), L'#');
  handler->lpVtbl->Release(handler);
}

HRESULT STDMETHODCALLTYPE add_document_script(
    ViewIface* self, LPCWSTR script,
    wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  WebView* view = view_of(self);
  if (!usable_view(view, "AddScriptToExecuteOnDocumentCreated")) return CLOSED;
  if (script == nullptr || handler == nullptr) return E_INVALIDARG;
  handler->lpVtbl->AddRef(handler);
  answer_script_registration(view, script, handler, SCRIPT_REGISTRATION_HOPS);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE execute_script(ViewIface* self, LPCWSTR script,
                                         wv2::ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  WebView* view = view_of(self);
  if (!usable_view(view, "ExecuteScript")) return CLOSED;
  if (script == nullptr) return E_INVALIDARG;
  if (handler != nullptr) handler->lpVtbl->AddRef(handler);
  if (view->hung) {
    view->waiting.emplace_back(script, handler);
    return S_OK;
  }
  if (view->pending_navigation != 0) {
    view->deferred.emplace_back(script, handler);
    return S_OK;
  }
  run_script_later(view, script, handler);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE post_web_message_as_json(ViewIface* self, LPCWSTR json) {
  WebView* view = view_of(self);
  if (!usable_view(view, "PostWebMessageAsJson")) return CLOSED;
  note({"message-to-page", shell::win32::to_utf8(json != nullptr ? json : L"")});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE add_filter(ViewIface* self, LPCWSTR uri,
                                     wv2::WebResourceContext context) {
  WebView* view = view_of(self);
  if (!usable_view(view, "AddWebResourceRequestedFilter")) return CLOSED;
  note({"filter-added", shell::win32::to_utf8(uri != nullptr ? uri : L"(null)"), number(context)});
  if (uri != nullptr) view->filters.emplace_back(uri);  // NULL matches nothing
  return S_OK;
}

const wv2::ICoreWebView2Vtbl VIEW_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2Vtbl>();
  table.get_Settings = &get_settings;
  table.get_Source = &get_source;
  table.Navigate = &navigate;
  table.add_NavigationStarting = &add_NavigationStarting;
  table.remove_NavigationStarting = &remove_NavigationStarting;
  table.add_FrameNavigationStarting = &add_FrameNavigationStarting;
  table.remove_FrameNavigationStarting = &remove_FrameNavigationStarting;
  table.add_NavigationCompleted = &add_NavigationCompleted;
  table.remove_NavigationCompleted = &remove_NavigationCompleted;
  table.add_ContentLoading = &add_ContentLoading;
  table.remove_ContentLoading = &remove_ContentLoading;
  table.remove_NavigationCompleted = &remove_NavigationCompleted;
  table.AddScriptToExecuteOnDocumentCreated = &add_document_script;
  table.ExecuteScript = &execute_script;
  table.PostWebMessageAsJson = &post_web_message_as_json;
  table.Reload = &reload;
  table.add_ProcessFailed = &add_ProcessFailed;
  table.remove_ProcessFailed = &remove_ProcessFailed;
  table.add_WebMessageReceived = &add_WebMessageReceived;
  table.remove_WebMessageReceived = &remove_WebMessageReceived;
  table.add_NewWindowRequested = &add_NewWindowRequested;
  table.remove_NewWindowRequested = &remove_NewWindowRequested;
  table.add_WebResourceRequested = &add_WebResourceRequested;
  table.remove_WebResourceRequested = &remove_WebResourceRequested;
  table.AddWebResourceRequestedFilter = &add_filter;
  return table;
}();

// The same table with versions 2 to 4 after it, for the runtime's questions.
const wv2::ICoreWebView2_4Vtbl VIEW_TABLE_4 = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2_4Vtbl>();
  table.base = VIEW_TABLE;
  table.base.add_PermissionRequested = &add_PermissionRequested;
  table.base.remove_PermissionRequested = &remove_PermissionRequested;
  table.base.add_WindowCloseRequested = &add_WindowCloseRequested;
  table.base.remove_WindowCloseRequested = &remove_WindowCloseRequested;
  table.add_DownloadStarting = &add_DownloadStarting;
  table.remove_DownloadStarting = &remove_DownloadStarting;
  return table;
}();

// Versions 5 to 14 after it: the context menu (11) and the certificate question (14).
const wv2::ICoreWebView2_14Vtbl VIEW_TABLE_14 = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2_14Vtbl>();
  table.base.base = VIEW_TABLE_4;
  table.base.add_ContextMenuRequested = &add_ContextMenuRequested;
  table.base.remove_ContextMenuRequested = &remove_ContextMenuRequested;
  table.add_ServerCertificateErrorDetected = &add_ServerCertificateErrorDetected;
  table.remove_ServerCertificateErrorDetected = &remove_ServerCertificateErrorDetected;
  return table;
}();
const IID* const VIEW_VERSIONS[] = {&wv2::IID_ICoreWebView2_11, &wv2::IID_ICoreWebView2_14,
                                    nullptr};

void release_handlers(WebView* view, std::size_t* left) {
  for (auto* list :
       {&view->starting, &view->frame_starting, &view->completed, &view->content_loading,
        &view->new_window, &view->resource, &view->message, &view->failed, &view->permission,
        &view->download, &view->window_close, &view->context_menu, &view->certificate_error}) {
    if (left != nullptr) *left += list->size();
    for (const Registration& registration : *list) registration.handler->Release();
    list->clear();
  }
  for (auto* list : {&view->deferred, &view->waiting}) {
    for (auto& script : std::exchange(*list, {})) {
      if (script.second != nullptr) script.second->lpVtbl->Release(script.second);
    }
  }
}

void raise_process_failed(WebView* view, wv2::ProcessFailedKind kind) {
  note({view->tag + "process-failed", number(kind)});
  auto* args = make_process_failed_args(kind);
  raise<wv2::ICoreWebView2ProcessFailedEventHandler>(view, view->failed, &args->object,
                                                     "ProcessFailed");
  expire(&args->object);
}

// Said again for as long as a renderer hangs, on each web view whose renderer it is.
UINT_PTR unresponsive_timer = 0;
void CALLBACK still_unresponsive(HWND, UINT, UINT_PTR timer, DWORD) {
  std::vector<WebView*> hung;
  for (WebView* view : views)
    if (view->hung && !view->closed) hung.push_back(view);
  if (hung.empty()) {
    KillTimer(nullptr, timer);
    unresponsive_timer = 0;
    return;
  }
  for (WebView* view : hung) {
    const Held held = hold(view);
    raise_process_failed(view, wv2::PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  }
}

void destroy_view(Object* self) {
  auto* view = reinterpret_cast<WebView*>(self);
  if (current == view) current = nullptr;
  views.erase(view);
  if (last_popup == view) last_popup = nullptr;
  delete view;
}

}  // namespace

WebView* make_web_view(int environment, bool in_owned_window) {
  auto* view = new WebView;
  view->environment = environment;
  view->object.table = &VIEW_TABLE_14;
  track(&view->object, "CoreWebView2", wv2::IID_ICoreWebView2, &destroy_view,
        &wv2::IID_ICoreWebView2_4);
  view->object.versions = VIEW_VERSIONS;
  view->in_owned_window = in_owned_window;
  if (in_owned_window) {
    last_popup = view;
  } else {
    current = view;
  }
  views.insert(view);
  note({"web-view-made"});
  return view;
}

wv2::ICoreWebView2* interface_of(WebView* view) {
  return reinterpret_cast<wv2::ICoreWebView2*>(view);
}

ViewSettings& view_settings(WebView* view) {
  return view->settings;
}

const std::string& view_tag(const WebView* view) {
  return view->tag;
}

void close_web_view(WebView* view) {
  if (view->closed) return;
  view->closed = true;
  std::size_t left = 0;
  release_handlers(view, &left);
  if (!is_dead(view)) note({view->tag + "closed", number(static_cast<std::int64_t>(left))});
}

// ---- what the page does when the test says so -------------------------------------------------

void page_navigates(std::wstring uri, bool user_initiated) {
  if (current != nullptr) start_navigation(current, std::move(uri), user_initiated);
}

namespace {

// The request's outcome, once its handlers have returned, or once the host completed the deferral
// it took. A web view the host gave becomes the opened window and goes to the address.
void conclude_new_window(WebView* opener, NewWindowArgs* args) {
  const char* outcome = args->new_window != nullptr ? "host-window"
                        : args->handled             ? "denied"
                                                    : "runtime-popup";
  note({"new-window-outcome", outcome});
  if (args->new_window == nullptr) return;
  auto* popup = reinterpret_cast<WebView*>(args->new_window);
  if (popup->closed) return;
  popup->tag = "popup-";
  last_popup = popup;
  if (current == popup) current = opener;  // the control channel keeps driving the opener
  if (args->uri.empty()) return;           // the page's script writes into the blank window
  post([held = hold(popup), uri = args->uri, user = args->user_initiated != FALSE]() mutable {
    start_navigation(held.get(), std::move(uri), user);
  });
}

}  // namespace

bool may_become_new_window(IUnknown* view, int opener_environment) {
  auto* given = reinterpret_cast<WebView*>(view);
  // The opened window belongs to the opener's environment.
  if (given->environment != opener_environment) {
    note({"fault", "new-window-from-another-environment"});
    return false;
  }
  // The new window must not have navigated yet; filters and handlers for its resources go after.
  if (given->next_navigation != 0) {
    note({"fault", "new-window-already-navigated"});
    return false;
  }
  if (!given->filters.empty() || !given->resource.empty()) {
    note({"fault", "resource-filter-before-new-window"});
  }
  return true;
}

void page_requests_window(std::wstring uri, bool user_initiated, RequestedFeatures features) {
  WebView* view = current;
  if (view == nullptr || view->closed) return;
  note({"new-window-requested", shell::win32::to_utf8(uri), user_initiated ? "user" : "script"});
  auto* args = make_new_window_args(std::move(uri), user_initiated, features);
  args->opener_environment = view->environment;
  args->conclude = [held = hold(view), args] { conclude_new_window(held.get(), args); };
  raise<wv2::ICoreWebView2NewWindowRequestedEventHandler>(view, view->new_window, &args->object,
                                                          "NewWindowRequested");
  if (args->deferred) {
    reinterpret_cast<IUnknown*>(args)->Release();  // the deferral keeps them until Complete
    return;
  }
  std::exchange(args->conclude, nullptr)();
  expire(&args->object);
}

void popup_navigates(std::wstring uri, bool user_initiated) {
  if (last_popup != nullptr) start_navigation(last_popup, std::move(uri), user_initiated);
}

void page_posts_message(std::wstring json) {
  WebView* view = current;
  if (view == nullptr || view->closed) return;
  std::optional<std::wstring> text;
  if (json.size() >= 2 && json.front() == L'"' && json.back() == L'"' &&
      json.find(L'\\') == std::wstring::npos) {
    text = json.substr(1, json.size() - 2);
  }
  auto* args = make_web_message_args(view->source, std::move(json), std::move(text));
  raise<wv2::ICoreWebView2WebMessageReceivedEventHandler>(view, view->message, &args->object,
                                                          "WebMessageReceived");
  expire(&args->object);
}

void page_requests_resource(std::wstring uri) {
  WebView* view = current;
  if (view == nullptr || view->closed) return;
  note({"subresource", shell::win32::to_utf8(uri)});
  WebResourceResponse* response = ask_host(view, uri);
  if (response == nullptr) {
    note({"network", shell::win32::to_utf8(uri)});
    return;
  }
  take_response(view, uri, response, [](WebView*, bool) {});
}

void page_frame_navigates(std::wstring uri, bool user_initiated) {
  start_frame_navigation(current, std::move(uri), user_initiated);
}

void popup_frame_navigates(std::wstring uri, bool user_initiated) {
  start_frame_navigation(last_popup, std::move(uri), user_initiated);
}

void fail_next_load(wv2::Enum32 status) {
  if (current != nullptr) current->failing_load = status;
}

namespace {

// The renderer of that web view's main frame (or of a frame in it) fails.
void renderer_fails(WebView* view, const std::string& kind) {
  if (view == nullptr || view->closed) return;
  if (kind == "render-exited") {
    // The main frame's renderer is gone with its document: the engine shows its own error page.
    view->hung = false;
    view->renderer_gone = true;
    if (const std::uint64_t pending = std::exchange(view->pending_navigation, 0); pending != 0) {
      complete(view, pending, false, STATUS_UNKNOWN);
    }
    ++view->document;
    view->scripts_in_document.clear();
    note({view->tag + "error-page", number(static_cast<std::int64_t>(view->document)),
          shell::win32::to_utf8(view->source)});
    for (auto& waiting : std::exchange(view->waiting, {})) {
      run_script_later(view, std::move(waiting.first), waiting.second);
    }
    raise_process_failed(view, wv2::PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  } else if (kind == "frame-render-exited") {
    raise_process_failed(view, wv2::PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
  } else if (kind == "unresponsive") {
    view->hung = true;
    raise_process_failed(view, wv2::PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    if (unresponsive_timer == 0)
      unresponsive_timer = SetTimer(nullptr, 0, UNRESPONSIVE_REPEAT_MS, &still_unresponsive);
  } else {
    note({"fault", "unknown-process-failure", kind});
  }
}

}  // namespace

void process_fails(const std::string& kind) {
  if (kind == "browser-exited") {
    // Everything made on the old browser process is dead at once; each web view then hears of it,
    // and the runtime lets go of their handlers.
    browser_process_gone();
    note({"browser-exited"});
    browser_shutdown_begins();
    const std::vector<WebView*> dead(views.begin(), views.end());
    for (WebView* view : dead) {
      if (view->closed) continue;
      const Held held = hold(view);
      view->pending_navigation = 0;
      view->hung = false;
      raise_process_failed(view, wv2::PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      view->closed = true;
      release_handlers(view, nullptr);
    }
    return;
  }
  renderer_fails(current, kind);
}

void popup_process_fails(const std::string& kind) {
  renderer_fails(last_popup, kind);
}

namespace {

void renderer_responds(WebView* view) {
  if (view == nullptr || view->closed || !view->hung) return;
  view->hung = false;
  note({view->tag + "responsive"});
  for (auto& waiting : std::exchange(view->waiting, {})) {
    run_script_later(view, std::move(waiting.first), waiting.second);
  }
}

}  // namespace

void page_responds() {
  renderer_responds(current);
}

void popup_responds() {
  renderer_responds(last_popup);
}

void answer_next_script(std::wstring json) {
  if (current != nullptr) current->script_answers.push_back(std::move(json));
}

WebView* driven_view(bool popup) {
  WebView* view = popup ? last_popup : current;
  return view != nullptr && !view->closed ? view : nullptr;
}

bool raise_question(bool popup, QuestionEvent event, Object* args) {
  return raise_on(driven_view(popup), event, args);
}

bool raise_on(WebView* view, QuestionEvent event, Object* args) {
  if (view == nullptr || view->closed) return false;
  const Held held = hold(view);
  switch (event) {
    case QuestionEvent::permission_requested:
      raise<wv2::ICoreWebView2PermissionRequestedEventHandler>(view, view->permission, args,
                                                               "PermissionRequested");
      break;
    case QuestionEvent::download_starting:
      raise<wv2::ICoreWebView2DownloadStartingEventHandler>(view, view->download, args,
                                                            "DownloadStarting");
      break;
    case QuestionEvent::window_close_requested:
      raise<wv2::ICoreWebView2WindowCloseRequestedEventHandler>(view, view->window_close, args,
                                                                "WindowCloseRequested");
      break;
    case QuestionEvent::context_menu_requested:
      raise<wv2::ICoreWebView2ContextMenuRequestedEventHandler>(view, view->context_menu, args,
                                                                "ContextMenuRequested");
      break;
    case QuestionEvent::certificate_error_detected:
      raise<wv2::ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
          view, view->certificate_error, args, "ServerCertificateErrorDetected");
      break;
  }
  return true;
}

void serve_download(std::wstring uri) {
  download_addresses.insert(without_fragment(uri));
}

void serve_redirect(std::wstring from, std::wstring to) {
  redirects[without_fragment(from)] = std::move(to);
}

void next_load_http_error(int status) {
  if (current != nullptr) current->http_error_next = status;
}

void next_load_stops() {
  if (current != nullptr) current->stop_next = true;
}

void next_load_certificate_error(wv2::Enum32 status) {
  if (current != nullptr) current->certificate_error_next = status;
}

void show_certificate_warning(WebView* view, const std::wstring& uri) {
  if (view->closed) return;
  ++view->document;
  view->source = uri;
  note({view->tag + "certificate-warning-page", number(static_cast<std::int64_t>(view->document)),
        shell::win32::to_utf8(uri)});
}

void page_clicks_download(bool in_frame, std::wstring uri) {
  WebView* view = current;
  if (view == nullptr || view->closed) return;
  note({"download-clicked", in_frame ? "frame" : "main", shell::win32::to_utf8(uri)});
  if (fact("link-download", "none") == "none") {
    page_downloads(false, std::move(uri));
    return;
  }
  serve_download(uri);
  if (in_frame) {
    start_frame_navigation(view, std::move(uri), true);
  } else {
    start_navigation(view, std::move(uri), true);
  }
}

void page_downloads_automatically(std::wstring uri) {
  WebView* view = current;
  if (view == nullptr || view->closed) return;
  note({"download-by-script", shell::win32::to_utf8(uri)});
  if (view->automatic_downloads++ == 0 || view->automatic_answer == wv2::PERMISSION_STATE_ALLOW) {
    page_downloads(false, std::move(uri));
    return;
  }
  const auto go_on = [held = hold(view), uri = std::move(uri)](wv2::PermissionState answer) {
    held->automatic_answer = answer;
    if (answer == wv2::PERMISSION_STATE_ALLOW ||
        (answer == wv2::PERMISSION_STATE_DENY && fact("multiple-denied", "silent") == "raised")) {
      page_downloads(false, uri);
    } else {
      // Blocked by the runtime with no event, or put to the user in the runtime's own prompt.
      note({"download-blocked", shell::win32::to_utf8(uri)});
    }
  };
  if (view->automatic_answer != wv2::PERMISSION_STATE_DEFAULT) {
    go_on(view->automatic_answer);
    return;
  }
  const std::wstring source = view->source;
  const std::wstring origin =
      source.substr(0, source.find_first_of(L"/?#", source.find(L"://") + 3));
  page_requests_permission(false, origin, wv2::PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS, false,
                           go_on);
}

}  // namespace standin
