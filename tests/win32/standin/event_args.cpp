/*
 * Builds the argument objects that web view events hand to the host, along with deferrals, window
 * features, and web resource requests and responses. Each object is a struct whose first member is
 * an Object pointing at a static table from unimplemented_table, with only the used slots filled.
 * A make_ function fills the struct, registers it with track and returns it. Each getter first
 * asks usable about its object and answers E_ACCESSDENIED when refused. expire sets an object's
 * expired flag and drops one reference. A deferral holds an event's continuation and runs it from
 * the loop after Complete.
 */
#include "event_args.h"
#include "shell/win32/engine/webview2_abi_loads.h"
#include "web_view.h"

#include <utility>

namespace standin {
namespace {

// ---- NavigationStarting -------------------------------------------------------------------------

using StartingIface = wv2::ICoreWebView2NavigationStartingEventArgs;

HRESULT STDMETHODCALLTYPE starting_uri(StartingIface* self, LPWSTR* uri) {
  auto* args = from<NavigationStartingArgs>(self);
  if (!usable(&args->object, "NavigationStarting.get_Uri")) return E_ACCESSDENIED;
  // give_string fills the out pointer from the URI given at creation.
  return give_string(args->uri, uri);
}
HRESULT STDMETHODCALLTYPE starting_user(StartingIface* self, BOOL* user) {
  auto* args = from<NavigationStartingArgs>(self);
  if (!usable(&args->object, "NavigationStarting.get_IsUserInitiated")) return E_ACCESSDENIED;
  *user = args->user_initiated;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_redirected(StartingIface* self, BOOL* redirected) {
  if (!usable(&from<NavigationStartingArgs>(self)->object, "NavigationStarting.get_IsRedirected"))
    return E_ACCESSDENIED;
  *redirected = from<NavigationStartingArgs>(self)->redirected;
  return S_OK;
}
// put_Cancel stores the host's value and get_Cancel reads it back from the same object, so a later
// handler sees a cancel set by an earlier one.
HRESULT STDMETHODCALLTYPE starting_get_cancel(StartingIface* self, BOOL* cancel) {
  auto* args = from<NavigationStartingArgs>(self);
  if (!usable(&args->object, "NavigationStarting.get_Cancel")) return E_ACCESSDENIED;
  *cancel = args->cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_put_cancel(StartingIface* self, BOOL cancel) {
  auto* args = from<NavigationStartingArgs>(self);
  if (!usable(&args->object, "NavigationStarting.put_Cancel")) return E_ACCESSDENIED;
  args->cancel = cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_id(StartingIface* self, UINT64* id) {
  auto* args = from<NavigationStartingArgs>(self);
  if (!usable(&args->object, "NavigationStarting.get_NavigationId")) return E_ACCESSDENIED;
  *id = args->id;
  return S_OK;
}

// Only the six slots below are filled; every other slot keeps what unimplemented_table put there.
const wv2::ICoreWebView2NavigationStartingEventArgsVtbl STARTING_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2NavigationStartingEventArgsVtbl>();
  table.get_Uri = &starting_uri;
  table.get_IsUserInitiated = &starting_user;
  table.get_IsRedirected = &starting_redirected;
  table.get_Cancel = &starting_get_cancel;
  table.put_Cancel = &starting_put_cancel;
  table.get_NavigationId = &starting_id;
  return table;
}();

// ---- NavigationCompleted ------------------------------------------------------------------------

using CompletedIface = wv2::ICoreWebView2NavigationCompletedEventArgs;

HRESULT STDMETHODCALLTYPE completed_success(CompletedIface* self, BOOL* success) {
  auto* args = from<NavigationCompletedArgs>(self);
  if (!usable(&args->object, "NavigationCompleted.get_IsSuccess")) return E_ACCESSDENIED;
  *success = args->success;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_status(CompletedIface* self, wv2::Enum32* status) {
  auto* args = from<NavigationCompletedArgs>(self);
  if (!usable(&args->object, "NavigationCompleted.get_WebErrorStatus")) return E_ACCESSDENIED;
  *status = args->status;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE completed_id(CompletedIface* self, UINT64* id) {
  auto* args = from<NavigationCompletedArgs>(self);
  if (!usable(&args->object, "NavigationCompleted.get_NavigationId")) return E_ACCESSDENIED;
  *id = args->id;
  return S_OK;
}

// Reached only through the version-2 table below; unlike the version-1 getters, it checks its out
// pointer.
HRESULT STDMETHODCALLTYPE
completed_http_status(wv2::ICoreWebView2NavigationCompletedEventArgs2* self, int* status) {
  auto* args = from<NavigationCompletedArgs>(self);
  if (!usable(&args->object, "NavigationCompleted.get_HttpStatusCode")) return E_ACCESSDENIED;
  if (status == nullptr) return E_POINTER;
  *status = args->http_status;
  return S_OK;
}

// Version 2 continues version 1's table with the HTTP status.
struct CompletedTable {
  // base must stay first and http_status must follow it, matching the version-2 layout. That lets
  // one table serve both interfaces registered in make_navigation_completed_args.
  wv2::ICoreWebView2NavigationCompletedEventArgsVtbl base;
  decltype(wv2::ICoreWebView2NavigationCompletedEventArgs2Vtbl::get_HttpStatusCode) http_status;
};
const CompletedTable COMPLETED_TABLE = [] {
  CompletedTable table{};
  // The struct is treated as an array of pointer-sized slots: its size divided by one pointer's
  // size is the slot count. fill_unimplemented fills them all before the four slots below are set.
  fill_unimplemented(reinterpret_cast<void**>(&table), sizeof table / sizeof(void*));
  table.base.get_IsSuccess = &completed_success;
  table.base.get_WebErrorStatus = &completed_status;
  table.base.get_NavigationId = &completed_id;
  table.http_status = &completed_http_status;
  return table;
}();

// ---- NewWindowRequested and its window features -------------------------------------------------

using NewWindowIface = wv2::ICoreWebView2NewWindowRequestedEventArgs;
using FeaturesIface = wv2::ICoreWebView2WindowFeatures;

// Holds its own copy of the requested features, taken when the host asks for them.
struct WindowFeatures {
  Object object;
  RequestedFeatures asked;
};

// Returns nullptr when usable refuses, and each caller then answers E_ACCESSDENIED.
WindowFeatures* features_of(FeaturesIface* self, const char* method) {
  auto* features = from<WindowFeatures>(self);
  return usable(&features->object, method) ? features : nullptr;
}
HRESULT STDMETHODCALLTYPE features_has_position(FeaturesIface* self, BOOL* value) {
  const auto* f = features_of(self, "WindowFeatures.get_HasPosition");
  if (f == nullptr) return E_ACCESSDENIED;
  *value = f->asked.position.has_value();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE features_has_size(FeaturesIface* self, BOOL* value) {
  const auto* f = features_of(self, "WindowFeatures.get_HasSize");
  if (f == nullptr) return E_ACCESSDENIED;
  *value = f->asked.size.has_value();
  return S_OK;
}
// Without a position, Left answers 0. A negative coordinate is cast to UINT32 and wraps, so -10
// comes out as 4294967286.
HRESULT STDMETHODCALLTYPE features_left(FeaturesIface* self, UINT32* value) {
  const auto* f = features_of(self, "WindowFeatures.get_Left");
  if (f == nullptr) return E_ACCESSDENIED;
  *value = f->asked.position ? static_cast<UINT32>(f->asked.position->x) : 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE features_top(FeaturesIface* self, UINT32* value) {
  const auto* f = features_of(self, "WindowFeatures.get_Top");
  if (f == nullptr) return E_ACCESSDENIED;
  *value = f->asked.position ? static_cast<UINT32>(f->asked.position->y) : 0;
  return S_OK;
}
// Width and Height answer 0 when no size was asked for.
HRESULT STDMETHODCALLTYPE features_width(FeaturesIface* self, UINT32* value) {
  const auto* f = features_of(self, "WindowFeatures.get_Width");
  if (f == nullptr) return E_ACCESSDENIED;
  *value = f->asked.size ? static_cast<UINT32>(f->asked.size->cx) : 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE features_height(FeaturesIface* self, UINT32* value) {
  const auto* f = features_of(self, "WindowFeatures.get_Height");
  if (f == nullptr) return E_ACCESSDENIED;
  *value = f->asked.size ? static_cast<UINT32>(f->asked.size->cy) : 0;
  return S_OK;
}
const wv2::ICoreWebView2WindowFeaturesVtbl FEATURES_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2WindowFeaturesVtbl>();
  table.get_HasPosition = &features_has_position;
  table.get_HasSize = &features_has_size;
  table.get_Left = &features_left;
  table.get_Top = &features_top;
  table.get_Width = &features_width;
  table.get_Height = &features_height;
  return table;
}();

HRESULT STDMETHODCALLTYPE new_window_uri(NewWindowIface* self, LPWSTR* uri) {
  auto* args = from<NewWindowArgs>(self);
  if (!usable(&args->object, "NewWindowRequested.get_Uri")) return E_ACCESSDENIED;
  return give_string(args->uri, uri);
}
HRESULT STDMETHODCALLTYPE new_window_put_window(NewWindowIface* self, wv2::ICoreWebView2* window) {
  auto* args = from<NewWindowArgs>(self);
  if (!usable(&args->object, "NewWindowRequested.put_NewWindow")) return E_ACCESSDENIED;
  // Once set, the new window cannot be changed.
  if (args->new_window != nullptr) {
    note({"fault", "new-window-set-twice"});
    return E_UNEXPECTED;
  }
  // A null window is refused only after the set-twice test, so once a window is set even a null
  // one is answered with E_UNEXPECTED.
  if (window == nullptr) return E_INVALIDARG;
  // may_become_new_window gets the window and the opener's environment. When it refuses, nothing
  // is kept.
  if (!may_become_new_window(reinterpret_cast<IUnknown*>(window), args->opener_environment)) {
    return E_INVALIDARG;
  }
  // The reference taken here is released in destroy_new_window_args.
  window->lpVtbl->AddRef(window);
  args->new_window = reinterpret_cast<IUnknown*>(window);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_window(NewWindowIface* self, wv2::ICoreWebView2** window) {
  auto* args = from<NewWindowArgs>(self);
  if (!usable(&args->object, "NewWindowRequested.get_NewWindow")) return E_ACCESSDENIED;
  if (window == nullptr) return E_POINTER;
  *window = reinterpret_cast<wv2::ICoreWebView2*>(args->new_window);
  // With no window set, the host gets null and S_OK.
  if (*window != nullptr) (*window)->lpVtbl->AddRef(*window);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_deferral(NewWindowIface* self,
                                              wv2::ICoreWebView2Deferral** deferral) {
  auto* args = from<NewWindowArgs>(self);
  if (!usable(&args->object, "NewWindowRequested.GetDeferral")) return E_ACCESSDENIED;
  if (deferral == nullptr) return E_POINTER;
  // One deferral per arguments; asking again is a fault and gets E_UNEXPECTED.
  if (args->deferred) {
    note({"fault", "second-deferral"});
    return E_UNEXPECTED;
  }
  args->deferred = true;
  // The arguments stay the host's to use until the deferral completes.
  ++args->object.refs;
  // On completion, conclude runs first if set. exchange clears it, so it runs at most once. expire
  // then drops the reference added above.
  Deferral* made = make_deferral([args] {
    if (args->conclude) std::exchange(args->conclude, nullptr)();
    expire(&args->object);
  });
  *deferral = reinterpret_cast<wv2::ICoreWebView2Deferral*>(made);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_handled(NewWindowIface* self, BOOL handled) {
  auto* args = from<NewWindowArgs>(self);
  if (!usable(&args->object, "NewWindowRequested.put_Handled")) return E_ACCESSDENIED;
  args->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_handled(NewWindowIface* self, BOOL* handled) {
  auto* args = from<NewWindowArgs>(self);
  if (!usable(&args->object, "NewWindowRequested.get_Handled")) return E_ACCESSDENIED;
  *handled = args->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_user(NewWindowIface* self, BOOL* user) {
  auto* args = from<NewWindowArgs>(self);
  if (!usable(&args->object, "NewWindowRequested.get_IsUserInitiated")) return E_ACCESSDENIED;
  *user = args->user_initiated;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_features(NewWindowIface* self, FeaturesIface** features) {
  auto* args = from<NewWindowArgs>(self);
  if (!usable(&args->object, "NewWindowRequested.get_WindowFeatures")) return E_ACCESSDENIED;
  // Each call makes a new object holding its own copy of the features, independent of the
  // arguments and of earlier calls.
  auto* made = new WindowFeatures{{&FEATURES_TABLE}, args->features};
  track(&made->object, "WindowFeatures", wv2::IID_ICoreWebView2WindowFeatures,
        &destroy_as<WindowFeatures>);
  *features = reinterpret_cast<FeaturesIface*>(made);  // the caller's reference
  return S_OK;
}

const wv2::ICoreWebView2NewWindowRequestedEventArgsVtbl NEW_WINDOW_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2NewWindowRequestedEventArgsVtbl>();
  table.get_Uri = &new_window_uri;
  table.put_NewWindow = &new_window_put_window;
  table.get_NewWindow = &new_window_get_window;
  table.GetDeferral = &new_window_deferral;
  table.put_Handled = &new_window_put_handled;
  table.get_Handled = &new_window_get_handled;
  table.get_IsUserInitiated = &new_window_user;
  table.get_WindowFeatures = &new_window_features;
  return table;
}();

void destroy_new_window_args(Object* self) {
  auto* args = reinterpret_cast<NewWindowArgs*>(self);
  // Drops the reference put_NewWindow took.
  if (args->new_window != nullptr) args->new_window->Release();
  delete args;
}

// ---- ContentLoading and deferrals ---------------------------------------------------------------

using LoadingIface = wv2::ICoreWebView2ContentLoadingEventArgs;

HRESULT STDMETHODCALLTYPE loading_error_page(LoadingIface* self, BOOL* error_page) {
  auto* args = from<ContentLoadingArgs>(self);
  if (!usable(&args->object, "ContentLoading.get_IsErrorPage")) return E_ACCESSDENIED;
  *error_page = args->error_page;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE loading_id(LoadingIface* self, UINT64* id) {
  auto* args = from<ContentLoadingArgs>(self);
  if (!usable(&args->object, "ContentLoading.get_NavigationId")) return E_ACCESSDENIED;
  *id = args->id;
  return S_OK;
}
const wv2::ICoreWebView2ContentLoadingEventArgsVtbl LOADING_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2ContentLoadingEventArgsVtbl>();
  table.get_IsErrorPage = &loading_error_page;
  table.get_NavigationId = &loading_id;
  return table;
}();

HRESULT STDMETHODCALLTYPE deferral_complete(wv2::ICoreWebView2Deferral* self) {
  auto* deferral = from<Deferral>(self);
  if (!on_owner_thread("Deferral.Complete")) return RPC_E_WRONG_THREAD;
  // A second Complete is a fault and gets E_UNEXPECTED, so the continuation runs at most once.
  if (deferral->completed) {
    note({"fault", "deferral-completed-twice"});
    return E_UNEXPECTED;
  }
  deferral->completed = true;
  // The held event goes on later, from the loop, as the runtime's does.
  auto* unknown = reinterpret_cast<IUnknown*>(deferral);
  // The extra reference keeps the deferral alive until the posted task has run, even if the host
  // releases it right after Complete.
  unknown->AddRef();
  post([deferral, unknown] {
    // exchange empties then before the call, so whatever it captured is released as soon as it
    // returns, not when the deferral is destroyed.
    std::exchange(deferral->then, nullptr)();
    unknown->Release();
  });
  return S_OK;
}
const wv2::ICoreWebView2DeferralVtbl DEFERRAL_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2DeferralVtbl>();
  table.Complete = &deferral_complete;
  return table;
}();

void destroy_deferral(Object* self) {
  auto* deferral = reinterpret_cast<Deferral*>(self);
  // Released without Complete: the event never goes on, which the host must not let happen.
  if (!deferral->completed) note({"fault", "deferral-released-without-complete"});
  delete deferral;
}

// ---- WebMessageReceived -------------------------------------------------------------------------

using MessageIface = wv2::ICoreWebView2WebMessageReceivedEventArgs;

HRESULT STDMETHODCALLTYPE message_source(MessageIface* self, LPWSTR* source) {
  auto* args = from<WebMessageArgs>(self);
  if (!usable(&args->object, "WebMessageReceived.get_Source")) return E_ACCESSDENIED;
  return give_string(args->source, source);
}
HRESULT STDMETHODCALLTYPE message_json(MessageIface* self, LPWSTR* json) {
  auto* args = from<WebMessageArgs>(self);
  if (!usable(&args->object, "WebMessageReceived.get_WebMessageAsJson")) return E_ACCESSDENIED;
  return give_string(args->json, json);
}
HRESULT STDMETHODCALLTYPE message_string(MessageIface* self, LPWSTR* text) {
  auto* args = from<WebMessageArgs>(self);
  if (!usable(&args->object, "WebMessageReceived.TryGetWebMessageAsString")) return E_ACCESSDENIED;
  // Only a message sent as a string carries text. For any other, the out pointer is set to null
  // and E_INVALIDARG is returned.
  if (!args->text) {
    *text = nullptr;
    return E_INVALIDARG;  // not a string message
  }
  return give_string(*args->text, text);
}

const wv2::ICoreWebView2WebMessageReceivedEventArgsVtbl MESSAGE_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2WebMessageReceivedEventArgsVtbl>();
  table.get_Source = &message_source;
  table.get_WebMessageAsJson = &message_json;
  table.TryGetWebMessageAsString = &message_string;
  return table;
}();

// ---- WebResourceRequested, its request and the host's response ----------------------------------

using RequestIface = wv2::ICoreWebView2WebResourceRequest;
using ResourceIface = wv2::ICoreWebView2WebResourceRequestedEventArgs;

// The request object of WebResourceRequested; it carries only its URI.
struct WebResourceRequest {
  Object object;
  std::wstring uri;
};

HRESULT STDMETHODCALLTYPE request_uri(RequestIface* self, LPWSTR* uri) {
  auto* request = from<WebResourceRequest>(self);
  if (!usable(&request->object, "WebResourceRequest.get_Uri")) return E_ACCESSDENIED;
  return give_string(request->uri, uri);
}
const wv2::ICoreWebView2WebResourceRequestVtbl REQUEST_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2WebResourceRequestVtbl>();
  table.get_Uri = &request_uri;
  return table;
}();

HRESULT STDMETHODCALLTYPE resource_request(ResourceIface* self, RequestIface** request) {
  auto* args = from<WebResourceRequestedArgs>(self);
  if (!usable(&args->object, "WebResourceRequested.get_Request")) return E_ACCESSDENIED;
  // Every call hands out the same request with one more reference, counted on its Object directly.
  ++args->request->refs;
  *request = reinterpret_cast<RequestIface*>(args->request);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_put_response(ResourceIface* self,
                                                wv2::ICoreWebView2WebResourceResponse* response) {
  auto* args = from<WebResourceRequestedArgs>(self);
  if (!usable(&args->object, "WebResourceRequested.put_Response")) return E_ACCESSDENIED;
  // The new response gets its reference before the old one is released. Putting the same response
  // again therefore never lets its count reach zero in between. A null response clears the slot.
  if (response != nullptr) response->lpVtbl->AddRef(response);
  if (args->response != nullptr) {
    auto* old = reinterpret_cast<wv2::ICoreWebView2WebResourceResponse*>(args->response);
    old->lpVtbl->Release(old);
  }
  args->response = from<WebResourceResponse>(response);
  return S_OK;
}

const wv2::ICoreWebView2WebResourceRequestedEventArgsVtbl RESOURCE_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2WebResourceRequestedEventArgsVtbl>();
  table.get_Request = &resource_request;
  table.put_Response = &resource_put_response;
  return table;
}();

// Every slot is unimplemented: the host can create a response and hand it over but cannot call any
// method on it.
const wv2::ICoreWebView2WebResourceResponseVtbl RESPONSE_TABLE =
    unimplemented_table<wv2::ICoreWebView2WebResourceResponseVtbl>();

void destroy_response(Object* self) {
  auto* response = reinterpret_cast<WebResourceResponse*>(self);
  // Drops the stream reference make_web_resource_response took.
  if (response->content != nullptr) response->content->Release();
  delete response;
}

void destroy_resource_args(Object* self) {
  auto* args = reinterpret_cast<WebResourceRequestedArgs*>(self);
  // The request is always present, made together with the arguments; the response is present only
  // if the host put one.
  auto* request = reinterpret_cast<wv2::ICoreWebView2WebResourceRequest*>(args->request);
  request->lpVtbl->Release(request);
  if (args->response != nullptr) {
    auto* response = reinterpret_cast<wv2::ICoreWebView2WebResourceResponse*>(args->response);
    response->lpVtbl->Release(response);
  }
  delete args;
}

}  // namespace

NavigationStartingArgs* make_navigation_starting_args(std::wstring uri, bool user_initiated,
                                                      UINT64 id) {
  auto* args = new NavigationStartingArgs{{&STARTING_TABLE}, std::move(uri), user_initiated, id};
  track(&args->object, "NavigationStartingEventArgs",
        wv2::IID_ICoreWebView2NavigationStartingEventArgs, &destroy_as<NavigationStartingArgs>);
  return args;
}

NavigationCompletedArgs* make_navigation_completed_args(bool success, wv2::Enum32 status, UINT64 id,
                                                        int http_status) {
  // Registered under both completed-args interfaces, which COMPLETED_TABLE serves from one table.
  auto* args = new NavigationCompletedArgs{{&COMPLETED_TABLE}, success, status, id, http_status};
  track(&args->object, "NavigationCompletedEventArgs",
        wv2::IID_ICoreWebView2NavigationCompletedEventArgs, &destroy_as<NavigationCompletedArgs>,
        &wv2::IID_ICoreWebView2NavigationCompletedEventArgs2);
  return args;
}

NewWindowArgs* make_new_window_args(std::wstring uri, bool user_initiated,
                                    RequestedFeatures features) {
  // The trailing members start as FALSE, false or null, so put_NewWindow and GetDeferral find
  // nothing set yet.
  auto* args = new NewWindowArgs{{&NEW_WINDOW_TABLE},
                                 std::move(uri),
                                 user_initiated,
                                 features,
                                 FALSE,
                                 nullptr,
                                 false,
                                 nullptr};
  track(&args->object, "NewWindowRequestedEventArgs",
        wv2::IID_ICoreWebView2NewWindowRequestedEventArgs, &destroy_new_window_args);
  return args;
}

ContentLoadingArgs* make_content_loading_args(bool error_page, UINT64 id) {
  auto* args = new ContentLoadingArgs{{&LOADING_TABLE}, error_page, id};
  track(&args->object, "ContentLoadingEventArgs", wv2::IID_ICoreWebView2ContentLoadingEventArgs,
        &destroy_as<ContentLoadingArgs>);
  return args;
}

Deferral* make_deferral(std::function<void()> then) {
  // The continuation runs from the loop after Complete. A deferral released without Complete never
  // runs it.
  auto* deferral = new Deferral{{&DEFERRAL_TABLE}, std::move(then)};
  track(&deferral->object, "Deferral", wv2::IID_ICoreWebView2Deferral, &destroy_deferral);
  return deferral;
}

// text is empty for a message that was not a string; TryGetWebMessageAsString answers from it.
WebMessageArgs* make_web_message_args(std::wstring source, std::wstring json,
                                      std::optional<std::wstring> text) {
  auto* args =
      new WebMessageArgs{{&MESSAGE_TABLE}, std::move(source), std::move(json), std::move(text)};
  track(&args->object, "WebMessageReceivedEventArgs",
        wv2::IID_ICoreWebView2WebMessageReceivedEventArgs, &destroy_as<WebMessageArgs>);
  return args;
}

namespace {

HRESULT STDMETHODCALLTYPE failed_kind(wv2::ICoreWebView2ProcessFailedEventArgs* self,
                                      wv2::ProcessFailedKind* kind) {
  auto* args = from<ProcessFailedArgs>(self);
  if (!usable(&args->object, "ProcessFailed.get_ProcessFailedKind")) return E_ACCESSDENIED;
  // Unlike most getters here, this one checks its out pointer.
  if (kind == nullptr) return E_POINTER;
  *kind = args->kind;
  return S_OK;
}

const wv2::ICoreWebView2ProcessFailedEventArgsVtbl FAILED_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2ProcessFailedEventArgsVtbl>();
  table.get_ProcessFailedKind = &failed_kind;
  return table;
}();

}  // namespace

ProcessFailedArgs* make_process_failed_args(wv2::ProcessFailedKind kind) {
  auto* args = new ProcessFailedArgs{{&FAILED_TABLE}, kind};
  track(&args->object, "ProcessFailedEventArgs", wv2::IID_ICoreWebView2ProcessFailedEventArgs,
        &destroy_as<ProcessFailedArgs>);
  return args;
}

WebResourceResponse* make_web_resource_response(IStream* content, int status, std::wstring reason,
                                                std::wstring headers) {
  // The stream reference taken here is released in destroy_response, so the caller may release its
  // own at once.
  if (content != nullptr) content->AddRef();
  auto* response = new WebResourceResponse{
      {&RESPONSE_TABLE}, content, status, std::move(reason), std::move(headers)};
  track(&response->object, "WebResourceResponse", wv2::IID_ICoreWebView2WebResourceResponse,
        &destroy_response);
  return response;
}

WebResourceRequestedArgs* make_web_resource_requested_args(std::wstring uri) {
  // The request is made first and owned by the arguments; destroy_resource_args releases it.
  auto* request = new WebResourceRequest{{&REQUEST_TABLE}, std::move(uri)};
  track(&request->object, "WebResourceRequest", wv2::IID_ICoreWebView2WebResourceRequest,
        &destroy_as<WebResourceRequest>);
  auto* args = new WebResourceRequestedArgs{{&RESOURCE_TABLE}, &request->object};
  track(&args->object, "WebResourceRequestedEventArgs",
        wv2::IID_ICoreWebView2WebResourceRequestedEventArgs, &destroy_resource_args);
  return args;
}

void expire(Object* args) {
  // The flag is set before the Release, so an object the host still holds stays alive with the
  // mark on it. The Release drops one reference only.
  args->expired = true;
  auto* unknown = reinterpret_cast<IUnknown*>(args);
  unknown->Release();
}

}  // namespace standin
