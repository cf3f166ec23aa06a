/*
 * Builds the argument objects for three of the runtime's questions to the host (a permission
 * request, a download starting, a page closing its window) and records what the host answered.
 * Each argument struct starts with its Object, so the interface pointer the host holds is the
 * struct's own address, and its table is an unimplemented_table with only the named slots filled
 * in. A page_* function makes the arguments, registers them with track, sets a conclude step and
 * calls ask, which runs that step once the handlers return or the deferral completes. A download's
 * operation outlives its arguments: they hold one reference to it, and `saving` points at the
 * operation the host saved most recently so that download_ends can later raise its StateChanged
 * handlers.
 */
#include "questions.h"

#include <vector>

#include "shell/win32/engine/webview2_abi_loads.h"

#include "question_args.h"

#include <functional>
#include <utility>

#include "event_args.h"
#include "shell/win32/text.h"
#include "web_view.h"

namespace standin {
namespace {

using shell::win32::to_utf8;

// ---- PermissionRequested ------------------------------------------------------------------------

struct PermissionArgs {
  // Must stay the first member: from<T> turns the interface pointer straight into the struct, and
  // the table pointer COM reads sits at offset zero.
  Object object;
  std::wstring origin;
  wv2::PermissionKind kind;
  BOOL user_initiated;
  wv2::PermissionState state = wv2::PERMISSION_STATE_DEFAULT;
  BOOL handled = FALSE;
  BOOL saves_in_profile = TRUE;  // by default an answer is remembered for later requests
  // Set once by take_deferral; ask then leaves conclude for the deferral's Complete instead of
  // running it.
  bool deferred = false;
  // Run at most once: both callers take it with std::exchange, so a second run finds it empty.
  std::function<void()> conclude{};
};
using PermissionIface = wv2::ICoreWebView2PermissionRequestedEventArgs;

// Null when called off the owner thread or after the arguments expired; every accessor then
// answers E_ACCESSDENIED without touching the out parameter.
PermissionArgs* permission_args(PermissionIface* self, const char* method) {
  auto* args = from<PermissionArgs>(self);
  return usable(&args->object, method) ? args : nullptr;
}
// give_string hands the host its own CoTaskMem copy of the origin, so nothing the host does with
// it affects args->origin.
HRESULT STDMETHODCALLTYPE permission_uri(PermissionIface* self, LPWSTR* uri) {
  auto* args = permission_args(self, "PermissionRequested.get_Uri");
  return args != nullptr ? give_string(args->origin, uri) : E_ACCESSDENIED;
}
HRESULT STDMETHODCALLTYPE permission_kind(PermissionIface* self, wv2::PermissionKind* kind) {
  auto* args = permission_args(self, "PermissionRequested.get_PermissionKind");
  if (args == nullptr) return E_ACCESSDENIED;
  *kind = args->kind;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_user(PermissionIface* self, BOOL* user) {
  auto* args = permission_args(self, "PermissionRequested.get_IsUserInitiated");
  if (args == nullptr) return E_ACCESSDENIED;
  *user = args->user_initiated;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_get_state(PermissionIface* self, wv2::PermissionState* state) {
  auto* args = permission_args(self, "PermissionRequested.get_State");
  if (args == nullptr) return E_ACCESSDENIED;
  *state = args->state;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_put_state(PermissionIface* self, wv2::PermissionState state) {
  auto* args = permission_args(self, "PermissionRequested.put_State");
  if (args == nullptr) return E_ACCESSDENIED;
  // Only DEFAULT through DENY are accepted; any other value is refused and the stored state keeps
  // its previous value.
  if (state < wv2::PERMISSION_STATE_DEFAULT || state > wv2::PERMISSION_STATE_DENY) {
    return E_INVALIDARG;
  }
  args->state = state;
  return S_OK;
}
// A second GetDeferral on the same arguments is noted and answered E_UNEXPECTED inside
// take_deferral.
HRESULT STDMETHODCALLTYPE permission_deferral(PermissionIface* self,
                                              wv2::ICoreWebView2Deferral** deferral) {
  auto* args = permission_args(self, "PermissionRequested.GetDeferral");
  return args != nullptr ? take_deferral(args, deferral) : E_ACCESSDENIED;
}
HRESULT STDMETHODCALLTYPE permission_get_handled(PermissionIface* self, BOOL* handled) {
  auto* args = permission_args(self, "PermissionRequested.get_Handled");
  if (args == nullptr) return E_ACCESSDENIED;
  *handled = args->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_put_handled(PermissionIface* self, BOOL handled) {
  auto* args = permission_args(self, "PermissionRequested.put_Handled");
  if (args == nullptr) return E_ACCESSDENIED;
  args->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_get_saves(PermissionIface* self, BOOL* saves) {
  auto* args = permission_args(self, "PermissionRequested.get_SavesInProfile");
  if (args == nullptr) return E_ACCESSDENIED;
  *saves = args->saves_in_profile;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_put_saves(PermissionIface* self, BOOL saves) {
  auto* args = permission_args(self, "PermissionRequested.put_SavesInProfile");
  if (args == nullptr) return E_ACCESSDENIED;
  args->saves_in_profile = saves;
  return S_OK;
}

// Slots not named here answer E_NOTIMPL and note the call; the same table also serves the later
// interface version passed to track as `also`.
const wv2::ICoreWebView2PermissionRequestedEventArgsVtbl PERMISSION_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2PermissionRequestedEventArgsVtbl>();
  table.get_Uri = &permission_uri;
  table.get_PermissionKind = &permission_kind;
  table.get_IsUserInitiated = &permission_user;
  table.get_State = &permission_get_state;
  table.put_State = &permission_put_state;
  table.GetDeferral = &permission_deferral;
  table.get_Handled = &permission_get_handled;
  table.put_Handled = &permission_put_handled;
  table.get_SavesInProfile = &permission_get_saves;
  table.put_SavesInProfile = &permission_put_saves;
  return table;
}();

// ---- DownloadStarting and its operation ---------------------------------------------------------

struct DownloadOperation {
  Object object;
  std::wstring uri;
  std::wstring path{};  // where it is written, once the host's answer saved it
  // Changes only through a cancel in the DownloadStarting outcome or through download_ends.
  wv2::Enum32 state = wv2::DOWNLOAD_STATE_IN_PROGRESS;
  // Zero unless the download was interrupted.
  wv2::Enum32 reason = 0;
  std::vector<std::pair<std::int64_t, IUnknown*>> state_handlers{};  // one reference each
  // Pre-incremented, so the first token handed out is 1 and no token is reused on this operation.
  std::int64_t next_token = 0;
};
using OperationIface = wv2::ICoreWebView2DownloadOperation;
HRESULT STDMETHODCALLTYPE operation_uri(OperationIface* self, LPWSTR* uri) {
  auto* operation = from<DownloadOperation>(self);
  if (!usable(&operation->object, "DownloadOperation.get_Uri")) return E_ACCESSDENIED;
  return give_string(operation->uri, uri);
}
HRESULT STDMETHODCALLTYPE operation_path(OperationIface* self, LPWSTR* path) {
  auto* operation = from<DownloadOperation>(self);
  if (!usable(&operation->object, "DownloadOperation.get_ResultFilePath")) return E_ACCESSDENIED;
  return give_string(operation->path, path);
}
HRESULT STDMETHODCALLTYPE operation_state(OperationIface* self, wv2::Enum32* state) {
  auto* operation = from<DownloadOperation>(self);
  if (!usable(&operation->object, "DownloadOperation.get_State")) return E_ACCESSDENIED;
  if (state == nullptr) return E_POINTER;
  *state = operation->state;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_reason(OperationIface* self, wv2::Enum32* reason) {
  auto* operation = from<DownloadOperation>(self);
  if (!usable(&operation->object, "DownloadOperation.get_InterruptReason")) return E_ACCESSDENIED;
  if (reason == nullptr) return E_POINTER;
  *reason = operation->reason;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_add_state_changed(
    OperationIface* self, wv2::ICoreWebView2StateChangedEventHandler* handler,
    wv2::EventRegistrationToken* token) {
  auto* operation = from<DownloadOperation>(self);
  // Only the thread is checked: registering a handler does not go through usable.
  if (!on_owner_thread("DownloadOperation.add_StateChanged")) return E_ACCESSDENIED;
  if (handler == nullptr || token == nullptr) return E_POINTER;
  auto* unknown = reinterpret_cast<IUnknown*>(handler);
  // This reference keeps the handler alive until it is removed or the operation is destroyed.
  unknown->AddRef();
  // Example: a first add gets token 1 and a second gets 2; removing token 1 leaves token 2 valid.
  token->value = ++operation->next_token;
  operation->state_handlers.emplace_back(token->value, unknown);
  note({"handler-added", "DownloadOperation.add_StateChanged"});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_remove_state_changed(OperationIface* self,
                                                         wv2::EventRegistrationToken token) {
  auto* operation = from<DownloadOperation>(self);
  if (!on_owner_thread("DownloadOperation.remove_StateChanged")) return E_ACCESSDENIED;
  // Linear search by token value; an unknown or already removed token is noted and refused with
  // E_INVALIDARG.
  for (auto at = operation->state_handlers.begin(); at != operation->state_handlers.end(); ++at) {
    if (at->first == token.value) {
      IUnknown* handler = at->second;
      // The entry leaves the list before Release, so the list never holds a pointer the Release
      // may have freed.
      operation->state_handlers.erase(at);
      handler->Release();
      return S_OK;
    }
  }
  note({"fault", "unknown-token", "DownloadOperation.remove_StateChanged"});
  return E_INVALIDARG;
}
const wv2::ICoreWebView2DownloadOperationFullVtbl OPERATION_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2DownloadOperationFullVtbl>();
  table.get_Uri = &operation_uri;
  table.get_ResultFilePath = &operation_path;
  table.get_State = &operation_state;
  table.get_InterruptReason = &operation_reason;
  table.add_StateChanged = &operation_add_state_changed;
  table.remove_StateChanged = &operation_remove_state_changed;
  return table;
}();

// The download the host saved last, until it ends; not a reference: a host that let go of the
// operation hears nothing more of it.
DownloadOperation* saving = nullptr;

// Clearing `saving` here means download_ends never reaches an operation whose last reference is
// gone; then each handler reference taken at add time is given back.
void destroy_operation(Object* self) {
  auto* operation = reinterpret_cast<DownloadOperation*>(self);
  if (saving == operation) saving = nullptr;
  for (auto& handler : operation->state_handlers) handler.second->Release();
  delete operation;
}

struct DownloadArgs {
  Object object;
  DownloadOperation* operation;  // one reference of ours
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  std::wstring path;
  bool deferred = false;
  std::function<void()> conclude{};
};
using DownloadIface = wv2::ICoreWebView2DownloadStartingEventArgs;

DownloadArgs* download_args(DownloadIface* self, const char* method) {
  auto* args = from<DownloadArgs>(self);
  return usable(&args->object, method) ? args : nullptr;
}
HRESULT STDMETHODCALLTYPE download_operation(DownloadIface* self,
                                             wv2::ICoreWebView2DownloadOperation** operation) {
  auto* args = download_args(self, "DownloadStarting.get_DownloadOperation");
  if (args == nullptr) return E_ACCESSDENIED;
  if (operation == nullptr) return E_POINTER;
  // Each call gives the host a reference of its own to release; the reference the arguments hold
  // is released in destroy_download.
  ++args->operation->object.refs;
  *operation = reinterpret_cast<wv2::ICoreWebView2DownloadOperation*>(args->operation);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_get_cancel(DownloadIface* self, BOOL* cancel) {
  auto* args = download_args(self, "DownloadStarting.get_Cancel");
  if (args == nullptr) return E_ACCESSDENIED;
  *cancel = args->cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_put_cancel(DownloadIface* self, BOOL cancel) {
  auto* args = download_args(self, "DownloadStarting.put_Cancel");
  if (args == nullptr) return E_ACCESSDENIED;
  args->cancel = cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_get_path(DownloadIface* self, LPWSTR* path) {
  auto* args = download_args(self, "DownloadStarting.get_ResultFilePath");
  return args != nullptr ? give_string(args->path, path) : E_ACCESSDENIED;
}
HRESULT STDMETHODCALLTYPE download_put_path(DownloadIface* self, LPCWSTR path) {
  auto* args = download_args(self, "DownloadStarting.put_ResultFilePath");
  if (args == nullptr) return E_ACCESSDENIED;
  // A null path is refused; an empty path is stored as given.
  if (path == nullptr) return E_INVALIDARG;
  args->path = path;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_get_handled(DownloadIface* self, BOOL* handled) {
  auto* args = download_args(self, "DownloadStarting.get_Handled");
  if (args == nullptr) return E_ACCESSDENIED;
  *handled = args->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_put_handled(DownloadIface* self, BOOL handled) {
  auto* args = download_args(self, "DownloadStarting.put_Handled");
  if (args == nullptr) return E_ACCESSDENIED;
  args->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_deferral(DownloadIface* self,
                                            wv2::ICoreWebView2Deferral** deferral) {
  auto* args = download_args(self, "DownloadStarting.GetDeferral");
  return args != nullptr ? take_deferral(args, deferral) : E_ACCESSDENIED;
}

const wv2::ICoreWebView2DownloadStartingEventArgsVtbl DOWNLOAD_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2DownloadStartingEventArgsVtbl>();
  table.get_DownloadOperation = &download_operation;
  table.get_Cancel = &download_get_cancel;
  table.put_Cancel = &download_put_cancel;
  table.get_ResultFilePath = &download_get_path;
  table.put_ResultFilePath = &download_put_path;
  table.get_Handled = &download_get_handled;
  table.put_Handled = &download_put_handled;
  table.GetDeferral = &download_deferral;
  return table;
}();

// Drops the arguments' reference to the operation; the operation survives if the host or `saving`
// still reaches it through a reference the host holds.
void destroy_download(Object* self) {
  auto* args = reinterpret_cast<DownloadArgs*>(self);
  reinterpret_cast<IUnknown*>(args->operation)->Release();
  delete args;
}

std::wstring proposed_path(const std::wstring& uri) {
  std::wstring name = uri.substr(0, uri.find_first_of(L"?#"));
  // With no '/' at all, find_last_of gives npos and npos + 1 wraps to 0, so the whole name is
  // kept.
  name = name.substr(name.find_last_of(L'/') + 1);
  // An address ending in '/' (or with '?' right after it) leaves an empty name, hence the fixed
  // fallback.
  if (name.empty()) name = L"download";
  wchar_t folder[MAX_PATH] = {};
  // The temporary path ends in a backslash, so the name is appended without a separator.
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + name;
}

// DEFAULT, and any value other than ALLOW or DENY, is recorded as "prompted".
const char* state_name(wv2::PermissionState state) {
  switch (state) {
    case wv2::PERMISSION_STATE_ALLOW:
      return "allowed";
    case wv2::PERMISSION_STATE_DENY:
      return "denied";
    default:
      return "prompted";
  }
}

}  // namespace

void page_requests_permission(bool popup, std::wstring origin, wv2::PermissionKind kind,
                              bool user_initiated, std::function<void(wv2::PermissionState)> then) {
  // Prefixes every record line of this question, e.g. "popup-permission-requested".
  const std::string tag = popup ? "popup-" : "";
  note({tag + "permission-requested", to_utf8(origin), number(kind),
        user_initiated ? "user" : "script"});
  auto* args = new PermissionArgs{.object = {&PERMISSION_TABLE},
                                  .origin = std::move(origin),
                                  .kind = kind,
                                  .user_initiated = user_initiated ? TRUE : FALSE};
  // The extra IID lets the host's QueryInterface for the later arguments version succeed on the
  // same table, whose SavesInProfile slots are filled.
  track(&args->object, "PermissionRequestedEventArgs",
        wv2::IID_ICoreWebView2PermissionRequestedEventArgs, &destroy_as<PermissionArgs>,
        &wv2::IID_ICoreWebView2PermissionRequestedEventArgs3);
  // The outcome reads args when it runs, so it records the state and SavesInProfile the host left
  // at that moment: after the handlers, or at the deferral's Complete.
  args->conclude = [args, tag, then = std::move(then)] {
    note({tag + "permission-outcome", to_utf8(args->origin), number(args->kind),
          state_name(args->state), args->saves_in_profile ? "saved" : "not-saved"});
    // An empty `then` is skipped; otherwise it receives the final state, DEFAULT included.
    if (then) then(args->state);
  };
  ask(popup, QuestionEvent::permission_requested, args);
}

void page_downloads(bool popup, std::wstring uri) {
  const std::string tag = popup ? "popup-" : "";
  note({tag + "download-starting", to_utf8(uri)});
  // Created with one reference, which the arguments take over as their own.
  auto* operation = new DownloadOperation{.object = {&OPERATION_TABLE}, .uri = uri};
  track(&operation->object, "DownloadOperation", wv2::IID_ICoreWebView2DownloadOperation,
        &destroy_operation);
  auto* args = new DownloadArgs{
      .object = {&DOWNLOAD_TABLE}, .operation = operation, .path = proposed_path(uri)};
  track(&args->object, "DownloadStartingEventArgs", wv2::IID_ICoreWebView2DownloadStartingEventArgs,
        &destroy_download);
  args->conclude = [args, tag] {
    // Cancelled, no dialog whatever Handled says; handled, saved where the host said.
    const char* outcome = args->cancel ? "cancelled" : args->handled ? "saved" : "runtime-dialog";
    note({tag + "download-outcome", outcome, to_utf8(args->path)});
    if (args->cancel) {
      // A cancel marks the operation interrupted by the user without raising StateChanged.
      args->operation->state = wv2::DOWNLOAD_STATE_INTERRUPTED;
      args->operation->reason = wv2::DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
    } else if (args->handled) {
      args->operation->path = args->path;
      // Replaces any earlier saved operation, so only the most recent handled download can later
      // end through download_ends.
      saving = args->operation;
    }
  };
  ask(popup, QuestionEvent::download_starting, args);
}

void download_ends(const std::string& state, wv2::Enum32 reason) {
  // Cleared before anything runs, so a second download_ends, or one from inside a handler, is
  // recorded as "unheard".
  DownloadOperation* operation = std::exchange(saving, nullptr);
  if (operation == nullptr) {
    note({"download-state", "unheard", state});
    return;
  }
  // Without this, a handler releasing the last host reference would free the operation during the
  // loop below.
  ++operation->object.refs;  // kept while its handlers run
  const bool interrupted = state == "interrupted";
  operation->state = interrupted ? wv2::DOWNLOAD_STATE_INTERRUPTED : wv2::DOWNLOAD_STATE_COMPLETED;
  // A completed download reports reason 0 whatever reason was passed.
  operation->reason = interrupted ? reason : 0;
  note({"download-state", state, number(operation->reason), to_utf8(operation->path)});
  // A snapshot with its own references: handlers that remove themselves or others during Invoke
  // change the list, not this loop.
  std::vector<IUnknown*> handlers;
  for (auto& handler : operation->state_handlers) {
    handler.second->AddRef();
    handlers.push_back(handler.second);
  }
  for (IUnknown* handler : handlers) {
    {
      // Scoped so the handler count drops before the snapshot reference is released.
      const InHandler running("DownloadOperation.StateChanged");
      auto* typed = reinterpret_cast<wv2::ICoreWebView2StateChangedEventHandler*>(handler);
      // The handler receives the operation as sender and null event arguments.
      typed->lpVtbl->Invoke(
          typed, reinterpret_cast<wv2::ICoreWebView2DownloadOperation*>(operation), nullptr);
    }
    handler->Release();
  }
  // Gives back the reference taken above; if the host has let go, the operation is destroyed here.
  reinterpret_cast<IUnknown*>(operation)->Release();
}

// No arguments object is made, so nothing is concluded or recorded after the handlers return.
void page_closes_window(bool popup) {
  note({popup ? "popup-window-close-requested" : "window-close-requested"});
  raise_question(popup, QuestionEvent::window_close_requested, nullptr);
}

}  // namespace standin
