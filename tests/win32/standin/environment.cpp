// The runtime client's export, the environment and the controller with its child window.
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <set>
#include <string_view>
#include <vector>

#include "control.h"
#include "environment.h"
#include "event_args.h"
#include "host_window.h"
#include "keys.h"
#include "shell/win32/text.h"
#include "web_view.h"

namespace standin {
namespace {

// Reads the test's mode again on every call, so a test can switch modes between requests. The
// zeroed 64-character buffer gives an empty string when the variable is unset, and an empty mode
// matches none of the names compared below, so every outcome stays at its default.
std::wstring mode() {
  wchar_t value[64] = {};
  GetEnvironmentVariableW(L"KESTROVA_STANDIN_MODE", value, 64);
  return value;
}

// One browser process serves the user data folder at a time. An environment made while it runs
// binds to it, whatever version is installed meanwhile; it ends once its last web view has closed
// (or after a failure), and only then does a new environment start a new one.
bool browser_running = false;
bool browser_shutting_down = false;  // an ended browser process still holds the folder
// An update removed the folder of the running browser's version (the fact "update-folder"): what
// its environments make from now on fails.
bool browser_outdated = false;
int open_controllers = 0;  // the running browser's web views not yet closed
// Set together with refusal by refuse_next_controllers, which replaces any earlier count; each
// controller request that reaches the refusal branch uses up one.
int controllers_to_refuse = 0;
HRESULT refusal = S_OK;

// How the environment asked for now comes out, in the test's mode: a runtime that refuses with a
// code of its own, every time or only for the first tries (a fresh install still setting up, or an
// earlier browser process of the folder still shutting down).
HRESULT environment_outcome() {
  // Counted for the whole process and in every mode, including requests refused while a browser
  // shuts down, so the limits below count from the first request of the run. With
  // "environment-invalid-state-a-while", requests 1 to 3 get ERROR_INVALID_STATE and request 4
  // succeeds; with "environment-fails-twice", requests 1 and 2 get ERROR_NOT_FOUND and request 3
  // succeeds.
  static int requests = 0;
  ++requests;
  const std::wstring now = mode();
  // Checked before any mode, so while a browser is shutting down every request is refused,
  // whatever the test asked for.
  if (browser_shutting_down) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (now == L"environment-fails") return E_ACCESSDENIED;
  if (now == L"environment-invalid-state") return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (now == L"environment-invalid-state-a-while" && requests <= 3)
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (now == L"environment-fails-twice" && requests <= 2)
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return S_OK;
}

// The runtime reads WEBVIEW2_* variables in the client's process: what it would have found.
void note_runtime_variables() {
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return;
  // The block is a run of null-terminated entries closed by an empty one; each step skips an entry
  // and its terminator, and the loop stops at that final empty entry.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // The search starts at index 1 because an entry may begin with '=' as part of its name. For
    // "WEBVIEW2_X=1" the sign is at index 10, giving the name "WEBVIEW2_X" and the value "1".
    const std::size_t equals = text.find(L'=', 1);
    // An entry with no '=' after its first character is skipped rather than noted.
    if (equals == std::wstring_view::npos) continue;
    const std::wstring_view name = text.substr(0, equals);
    if (!name.starts_with(L"WEBVIEW2_") && !name.starts_with(L"COREWEBVIEW2_")) continue;
    note({"runtime-variable", shell::win32::to_utf8(name),
          shell::win32::to_utf8(text.substr(equals + 1))});
  }
  // Only a block that was obtained is freed; the early return above has nothing to free.
  FreeEnvironmentStringsW(block);
}

// ---- controller ---------------------------------------------------------------------------------

using ControllerIface = wv2::ICoreWebView2Controller;
using Controller2Iface = wv2::ICoreWebView2Controller2;

// create_controller casts a Controller pointer straight to an interface, so object must stay the
// first member. The other members are the child window, the web view and the key registrations
// that Close or the last release tear down.
struct Controller {
  Object object;
  HWND child = nullptr;
  WebView* view = nullptr;  // one reference of ours until Close
  bool closed = false;
  // The browser generation the controller belongs to. Once the generation has moved on, every
  // method answers through dead_call instead of acting.
  int generation = browser_generation();
  KeyTarget keys;
};

Controller* controller_of(const void* self) {
  return from<Controller>(self);
}

// Every controller method passes through here, and the checks run in order: owner thread, then
// browser generation, then Close. A call after Close is noted as a fault. A call on a controller
// of an ended browser goes to dead_call instead. On refusal the caller answers CLOSED.
bool usable_controller(Controller* controller, const char* method) {
  if (!on_owner_thread(method)) return false;
  if (controller->generation != browser_generation()) {
    dead_call(method);
    return false;
  }
  if (!controller->closed) return true;
  note({"fault", "called-after-close", method});
  return false;
}

// The last web view of the running browser has closed: the browser process ends in its own time,
// after which its environments hear BrowserProcessExited (unless a new web view came meanwhile).
void controller_closed(const Controller* controller) {
  // Only a controller of the current browser counts down. The zero guard keeps the count at 0
  // after browser_shutdown_begins has reset it.
  if (controller->generation != browser_generation() || open_controllers == 0) return;
  // With two open, closing the first takes the count from 2 to 1 and returns. Closing the second
  // takes it to 0 and posts the ending.
  if (--open_controllers > 0) return;
  const int generation = browser_generation();
  post([generation] {
    // Checked again when the posted task runs. A controller made in between, a generation change,
    // or a browser already marked not running each cancels the ending.
    if (generation != browser_generation() || open_controllers > 0 || !browser_running) return;
    browser_process_gone();
    note({"browser-process-ending"});
    browser_shutdown_begins();
  });
}

HRESULT STDMETHODCALLTYPE get_is_visible(ControllerIface* self, BOOL* visible) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "get_IsVisible")) return CLOSED;
  if (visible == nullptr) return E_POINTER;
  *visible = IsWindowVisible(controller->child);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_is_visible(ControllerIface* self, BOOL visible) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "put_IsVisible")) return CLOSED;
  ShowWindow(controller->child, visible ? SW_SHOW : SW_HIDE);
  note({view_tag(controller->view) + "visible", visible ? "1" : "0"});
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_bounds(ControllerIface* self, RECT bounds) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "put_Bounds")) return CLOSED;
  // Right and bottom are edges, so width and height are the differences. For example, (10, 20,
  // 110, 70) places the child at 10,20 with a size of 100 by 50.
  MoveWindow(controller->child, bounds.left, bounds.top, bounds.right - bounds.left,
             bounds.bottom - bounds.top, TRUE);
  // An empty rectangle is taken as it is: the page reflows to a viewport of nothing.
  note({view_tag(controller->view) + "bounds", number(bounds.left), number(bounds.top),
        number(bounds.right), number(bounds.bottom)});
  return S_OK;
}
// Accepted after the usual checks; focus is not moved anywhere.
HRESULT STDMETHODCALLTYPE move_focus(ControllerIface* self, wv2::MoveFocusReason) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "MoveFocus")) return CLOSED;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE parent_moved(ControllerIface* self) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "NotifyParentWindowPositionChanged")) return CLOSED;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_key(ControllerIface* self, wv2::AnyHandler* handler,
                                  wv2::EventRegistrationToken* token) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "add_AcceleratorKeyPressed")) return CLOSED;
  // Registrations live in the controller's KeyTarget, which Close and destroy_controller retire
  // through key_target_gone.
  return add_key_handler(controller->keys, handler, token);
}
HRESULT STDMETHODCALLTYPE remove_key(ControllerIface* self, wv2::EventRegistrationToken token) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "remove_AcceleratorKeyPressed")) return CLOSED;
  return remove_key_handler(controller->keys, token);
}
HRESULT STDMETHODCALLTYPE close(ControllerIface* self) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "Close")) return CLOSED;
  // Marked closed first, so any later call on this controller is refused as called-after-close.
  controller->closed = true;
  key_target_gone(&controller->keys);
  // The web view is closed before our reference is released, and the pointer is then cleared so
  // nothing here reaches it again.
  close_web_view(controller->view);
  reinterpret_cast<IUnknown*>(controller->view)->Release();
  controller->view = nullptr;
  if (IsWindow(controller->child)) DestroyWindow(controller->child);
  // Counts this controller out of the open ones. This may start the browser's ending once none are
  // left.
  controller_closed(controller);
  return S_OK;
}
// Each call gives the caller a reference of its own to the same web view; the controller keeps its
// own reference until Close.
HRESULT STDMETHODCALLTYPE get_core_web_view(ControllerIface* self, wv2::ICoreWebView2** view) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "get_CoreWebView2")) return CLOSED;
  if (view == nullptr) return E_POINTER;
  *view = interface_of(controller->view);
  (*view)->lpVtbl->AddRef(*view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_background(Controller2Iface* self, wv2::Color colour) {
  Controller* controller = controller_of(self);
  if (!usable_controller(controller, "put_DefaultBackgroundColor")) return CLOSED;
  // The colour is only noted; nothing is painted.
  note({"background", number(colour.A), number(colour.R), number(colour.G), number(colour.B)});
  return S_OK;
}

// One table for both versions: the second only adds slots at the end.
const wv2::ICoreWebView2Controller2Vtbl CONTROLLER_TABLE = [] {
  // Slots not set below keep what unimplemented_table put there. Functions taking ControllerIface
  // are cast to the version-2 slot types, while put_background already has the matching type.
  auto table = unimplemented_table<wv2::ICoreWebView2Controller2Vtbl>();
  table.get_IsVisible = reinterpret_cast<decltype(table.get_IsVisible)>(&get_is_visible);
  table.put_IsVisible = reinterpret_cast<decltype(table.put_IsVisible)>(&put_is_visible);
  table.add_AcceleratorKeyPressed =
      reinterpret_cast<decltype(table.add_AcceleratorKeyPressed)>(&add_key);
  table.remove_AcceleratorKeyPressed =
      reinterpret_cast<decltype(table.remove_AcceleratorKeyPressed)>(&remove_key);
  table.put_Bounds = reinterpret_cast<decltype(table.put_Bounds)>(&put_bounds);
  table.MoveFocus = reinterpret_cast<decltype(table.MoveFocus)>(&move_focus);
  table.NotifyParentWindowPositionChanged =
      reinterpret_cast<decltype(table.NotifyParentWindowPositionChanged)>(&parent_moved);
  table.Close = reinterpret_cast<decltype(table.Close)>(&close);
  table.get_CoreWebView2 = reinterpret_cast<decltype(table.get_CoreWebView2)>(&get_core_web_view);
  table.put_DefaultBackgroundColor = &put_background;
  return table;
}();

// Runs at the last release. key_target_gone runs in every case. The rest repeats Close's teardown
// only when Close was never called, so the web view is closed once.
void destroy_controller(Object* self) {
  auto* controller = reinterpret_cast<Controller*>(self);
  key_target_gone(&controller->keys);
  // The last release closes the web view.
  if (!controller->closed) {
    controller->closed = true;
    close_web_view(controller->view);
    reinterpret_cast<IUnknown*>(controller->view)->Release();
    if (IsWindow(controller->child)) DestroyWindow(controller->child);
    controller_closed(controller);
  }
  delete controller;
}

HWND make_child_window(HWND parent) {
  // Registered once per process. If registration fails, registered stays 0 and every later call
  // returns nullptr without trying again.
  static const ATOM registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &DefWindowProcW;
    window_class.hInstance = module_handle();
    window_class.lpszClassName = L"KestrovaStandInView";
    return RegisterClassExW(&window_class);
  }();
  if (registered == 0) return nullptr;
  // Whether a new controller starts visible is not documented (the fact "new-controller").
  const DWORD visible = fact("new-controller", "hidden") == "visible" ? WS_VISIBLE : 0;
  // Created with zero size at 0,0; put_Bounds later gives it its place.
  return CreateWindowExW(0, L"KestrovaStandInView", L"", WS_CHILD | visible, 0, 0, 0, 0, parent,
                         nullptr, module_handle(), nullptr);
}

// ---- environment -------------------------------------------------------------------------------

using EnvironmentIface = wv2::ICoreWebView2Environment;
using Environment5Iface = wv2::ICoreWebView2Environment5;

// One registration: the token handed to the host, and the handler it stands for.
struct EventHandler {
  std::int64_t token;
  IUnknown* handler;  // one reference of ours
};

// object comes first because an Environment pointer is cast to IUnknown directly. serial numbers
// successful creations from 1, and each event keeps its own list of registrations.
struct Environment {
  Object object;
  int generation = browser_generation();
  int serial = 0;
  bool outdated = false;  // its runtime's folder was removed by an update
  std::vector<EventHandler> version_available;
  std::vector<EventHandler> process_exited;
};

// Filled at creation and emptied in destroy_environment. runtime_updated and
// browser_shutdown_begins walk it to pick who hears their events.
std::set<Environment*> environments;  // every environment not yet destroyed

// Dead once the browser generation has moved past the one the environment was made in.
bool dead(EnvironmentIface* self) {
  return from<Environment>(self)->generation != browser_generation();
}

void destroy_environment(Object* self) {
  auto* environment = reinterpret_cast<Environment*>(self);
  environments.erase(environment);
  // Each registration holds one reference, so the environment's last release drops them all.
  for (auto* list : {&environment->version_available, &environment->process_exited}) {
    for (const EventHandler& registered : *list) registered.handler->Release();
  }
  delete environment;
}

HRESULT add_handler(std::vector<EventHandler>& list, IUnknown* handler,
                    wv2::EventRegistrationToken* token, const char* event) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  // One counter serves both events and all environments, starting at 1. A token from one list is
  // never found in another, so removing it there gives E_INVALIDARG.
  static std::int64_t next = 0;
  // The reference taken here is dropped in remove_handler or destroy_environment.
  handler->AddRef();
  token->value = ++next;
  list.push_back({token->value, handler});
  note({"environment-handler-added", event});
  return S_OK;
}

HRESULT remove_handler(std::vector<EventHandler>& list, wv2::EventRegistrationToken token,
                       const char* event) {
  const auto found = std::find_if(list.begin(), list.end(), [&](const EventHandler& registered) {
    return registered.token == token.value;
  });
  // An unknown token, including one already removed, gives E_INVALIDARG.
  if (found == list.end()) return E_INVALIDARG;
  IUnknown* handler = found->handler;
  // Erased before the Release, so whatever the release sets off finds the list without this entry.
  list.erase(found);
  handler->Release();
  note({"environment-handler-removed", event});
  return S_OK;
}

// The registrations of an environment live as long as it does, even past its browser process:
// BrowserProcessExited is heard on a dead environment.
HRESULT STDMETHODCALLTYPE add_version_available(
    EnvironmentIface* self, wv2::ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
    wv2::EventRegistrationToken* token) {
  // Adding is allowed on a dead environment too; only the thread is checked.
  if (!on_owner_thread("add_NewBrowserVersionAvailable")) return RPC_E_WRONG_THREAD;
  return add_handler(from<Environment>(self)->version_available,
                     reinterpret_cast<IUnknown*>(handler), token, "NewBrowserVersionAvailable");
}
HRESULT STDMETHODCALLTYPE remove_version_available(EnvironmentIface* self,
                                                   wv2::EventRegistrationToken token) {
  if (!on_owner_thread("remove_NewBrowserVersionAvailable")) return RPC_E_WRONG_THREAD;
  // Whether an environment whose browser process has gone still takes this is not documented (the
  // fact "dead-remove"): refused, the registration stays until the environment is let go of.
  if (dead(self) && fact("dead-remove", "ok") == "fails") {
    return dead_call("remove_NewBrowserVersionAvailable");
  }
  return remove_handler(from<Environment>(self)->version_available, token,
                        "NewBrowserVersionAvailable");
}
HRESULT STDMETHODCALLTYPE add_process_exited(
    Environment5Iface* self, wv2::ICoreWebView2BrowserProcessExitedEventHandler* handler,
    wv2::EventRegistrationToken* token) {
  if (!on_owner_thread("add_BrowserProcessExited")) return RPC_E_WRONG_THREAD;
  return add_handler(from<Environment>(self)->process_exited, reinterpret_cast<IUnknown*>(handler),
                     token, "BrowserProcessExited");
}
HRESULT STDMETHODCALLTYPE remove_process_exited(Environment5Iface* self,
                                                wv2::EventRegistrationToken token) {
  if (!on_owner_thread("remove_BrowserProcessExited")) return RPC_E_WRONG_THREAD;
  // Unlike the other removal, this one has no dead check, so a BrowserProcessExited registration
  // can always be removed.
  return remove_handler(from<Environment>(self)->process_exited, token, "BrowserProcessExited");
}

// ---- the arguments of BrowserProcessExited

struct ProcessExitedArgs {
  // Holds no data of its own: both getters answer fixed values.
  Object object;
};
HRESULT STDMETHODCALLTYPE exit_kind(wv2::ICoreWebView2BrowserProcessExitedEventArgs* self,
                                    wv2::Enum32* kind) {
  // When usable refuses the object, the getter answers E_ACCESSDENIED.
  if (!usable(from<Object>(self), "BrowserProcessExited.get_BrowserProcessExitKind"))
    return E_ACCESSDENIED;
  // The exit kind is reported as failed for every exit.
  if (kind == nullptr) return E_POINTER;
  *kind = wv2::BROWSER_PROCESS_EXIT_KIND_FAILED;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE exit_process_id(wv2::ICoreWebView2BrowserProcessExitedEventArgs* self,
                                          UINT32* id) {
  if (!usable(from<Object>(self), "BrowserProcessExited.get_BrowserProcessId"))
    return E_ACCESSDENIED;
  // A fixed process id, the same for every exit.
  if (id == nullptr) return E_POINTER;
  *id = 4242;
  return S_OK;
}
const wv2::ICoreWebView2BrowserProcessExitedEventArgsVtbl EXITED_ARGS_TABLE = [] {
  auto table = unimplemented_table<wv2::ICoreWebView2BrowserProcessExitedEventArgsVtbl>();
  table.get_BrowserProcessExitKind = &exit_kind;
  table.get_BrowserProcessId = &exit_process_id;
  return table;
}();

// Each handler keeps a reference of ours while it runs: it may remove itself.
template <class Handler, class Args>
void raise_on(Environment* environment, const std::vector<EventHandler>& list, Args* args,
              const char* event) {
  // Each handler gets a reference first, so one that removes itself or another during Invoke stays
  // alive. The loop walks this copy and is unaffected by erases from list. A handler removed
  // mid-raise is still called, because the copy was taken before the raise.
  std::vector<IUnknown*> handlers;
  for (const EventHandler& registered : list) {
    registered.handler->AddRef();
    handlers.push_back(registered.handler);
  }
  for (IUnknown* handler : handlers) {
    {
      // Scoped so the InHandler marker ends before the Release below.
      const InHandler running(event);
      auto* typed = reinterpret_cast<Handler*>(handler);
      typed->lpVtbl->Invoke(typed, reinterpret_cast<EnvironmentIface*>(environment), args);
    }
    handler->Release();
  }
}

// The environments that hear an event: each kept alive while it is raised on the others.
std::vector<Environment*> held_environments(const std::function<bool(const Environment*)>& which) {
  // Each chosen environment's count is raised directly, so the caller must Release each one. The
  // result is a snapshot: an environment made while the event is raised does not hear it.
  std::vector<Environment*> out;
  for (Environment* environment : environments) {
    if (!which(environment)) continue;
    ++environment->object.refs;
    out.push_back(environment);
  }
  return out;
}

HRESULT STDMETHODCALLTYPE
create_controller(EnvironmentIface* self, HWND parent,
                  wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!on_owner_thread("CreateCoreWebView2Controller")) return RPC_E_WRONG_THREAD;
  if (dead(self)) return dead_call("CreateCoreWebView2Controller");
  if (handler == nullptr) return E_POINTER;
  // Tells the test whether the parent was a window at the moment of the call.
  SetEnvironmentVariableW(L"KESTROVA_STANDIN_PARENT", IsWindow(parent) ? L"window" : L"none");
  Environment* environment = from<Environment>(self);
  note({"controller-requested", number(environment->serial)});
  remember_host_window(parent);
  // The child window joins the parent before this call returns.
  HWND child = IsWindow(parent) ? make_child_window(parent) : nullptr;
  // This reference keeps the handler alive until the posted task has invoked and released it.
  handler->lpVtbl->AddRef(handler);
  // Copied now, not when the task runs. A handler of NewBrowserVersionAvailable that asks for a
  // controller still gets one, because runtime_updated marks the environment only after its
  // handlers have run.
  const bool outdated = environment->outdated;
  const int serial = environment->serial;
  post([parent, child, handler, outdated, serial] {
    HRESULT result = S_OK;
    Controller* controller = nullptr;
    // The first check that applies decides. Mode comes first, so in "controller-fails" mode no
    // counted refusals are used up. After refuse_next_controllers(2, E_UNEXPECTED), the next two
    // requests get E_UNEXPECTED and the third goes on. A parent destroyed since the call gives
    // E_ABORT.
    if (mode() == L"controller-fails") {
      result = E_FAIL;
    } else if (controllers_to_refuse > 0) {
      --controllers_to_refuse;
      result = refusal;
    } else if (!IsWindow(parent)) {
      result = E_ABORT;
    } else if (outdated) {
      result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    } else {
      // Whether the parent has an owner window is passed on to the web view.
      WebView* view = make_web_view(serial, GetWindow(parent, GW_OWNER) != nullptr);
      controller =
          new Controller{{&CONTROLLER_TABLE}, child, view, false, browser_generation(), {}};
      // Counted as open until Close or the last release reaches controller_closed.
      ++open_controllers;
      track(&controller->object, "CoreWebView2Controller", wv2::IID_ICoreWebView2Controller,
            &destroy_controller, &wv2::IID_ICoreWebView2Controller2);
      controller->keys.controller = controller;
      controller->keys.view = controller->view;
      controller->keys.child = child;
      key_target_made(&controller->keys);
    }
    // A failed request takes with it the child made at call time.
    if (controller == nullptr && IsWindow(child)) DestroyWindow(child);
    note({"controller-created", number(result)});
    {
      const InHandler running("CreateCoreWebView2Controller completion");
      // On failure the handler gets a null controller along with the error.
      handler->lpVtbl->Invoke(handler, result,
                              reinterpret_cast<wv2::ICoreWebView2Controller*>(controller));
    }
    handler->lpVtbl->Release(handler);
    // Drops the task's reference after the handler has had its chance to keep one. If it kept
    // none, destroy_controller runs here and closes the web view.
    if (controller != nullptr) reinterpret_cast<IUnknown*>(controller)->Release();
  });
  // S_OK only means the request was queued; the outcome comes in the completion.
  return S_OK;
}

HRESULT STDMETHODCALLTYPE create_response(EnvironmentIface* self, IStream* content, int status,
                                          LPCWSTR reason, LPCWSTR headers,
                                          wv2::ICoreWebView2WebResourceResponse** response) {
  if (!on_owner_thread("CreateWebResourceResponse")) return RPC_E_WRONG_THREAD;
  if (dead(self)) return dead_call("CreateWebResourceResponse");
  // Checked after the dead check, so a dead environment answers through dead_call even for a null
  // out pointer.
  if (response == nullptr) return E_POINTER;
  // Inputs are copied at once: they are the caller's only for the call.
  auto* made = make_web_resource_response(content, status, reason != nullptr ? reason : L"",
                                          headers != nullptr ? headers : L"");
  *response = reinterpret_cast<wv2::ICoreWebView2WebResourceResponse*>(made);
  return S_OK;
}

// One table for both versions: the fifth only adds slots at the end.
const wv2::ICoreWebView2Environment5Vtbl ENVIRONMENT_TABLE = [] {
  // The first four functions have their own self types and are stored through void*. The fifth
  // version's slots take add_process_exited and remove_process_exited directly.
  auto table = unimplemented_table<wv2::ICoreWebView2Environment5Vtbl>();
  table.CreateCoreWebView2Controller = reinterpret_cast<void*>(&create_controller);
  table.CreateWebResourceResponse = reinterpret_cast<void*>(&create_response);
  table.add_NewBrowserVersionAvailable = reinterpret_cast<void*>(&add_version_available);
  table.remove_NewBrowserVersionAvailable = reinterpret_cast<void*>(&remove_version_available);
  table.add_BrowserProcessExited = &add_process_exited;
  table.remove_BrowserProcessExited = &remove_process_exited;
  return table;
}();

HRESULT apartment_check() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  // Any failure to read the apartment is reported as CO_E_NOTINITIALIZED.
  const HRESULT hr = CoGetApartmentType(&type, &qualifier);
  if (FAILED(hr)) return CO_E_NOTINITIALIZED;
  // Both kinds of single-threaded apartment pass; any other apartment gives RPC_E_CHANGED_MODE.
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
  return S_OK;
}

}  // namespace

void runtime_updated() {
  note({"runtime-updated"});
  // Reported, not documented: the update may remove the running version's folder (the fact
  // "update-folder": removed, or kept while it is in use).
  const bool removed = fact("update-folder", "removed") == "removed";
  // Only a running browser is marked. Environments that later join it inherit browser_outdated,
  // while a browser started after it ends begins clean.
  if (removed && browser_running) browser_outdated = true;
  // Every environment not yet destroyed hears the event, dead ones included.
  for (Environment* environment : held_environments([](const Environment*) { return true; })) {
    raise_on<wv2::ICoreWebView2NewBrowserVersionAvailableEventHandler, IUnknown>(
        environment, environment->version_available, nullptr, "NewBrowserVersionAvailable");
    // Marked only after its handlers ran. A controller asked for inside a handler is therefore not
    // failed, while one asked for later gets ERROR_FILE_NOT_FOUND.
    if (removed) environment->outdated = true;
    // Drops the reference held_environments added.
    reinterpret_cast<IUnknown*>(environment)->Release();
  }
}

void refuse_next_controllers(int count, HRESULT code) {
  // Replaces rather than adds: refuse_next_controllers(1, code) after refuse_next_controllers(3,
  // code) leaves one refusal.
  controllers_to_refuse = count;
  refusal = code;
}

void browser_shutdown_begins() {
  // From here until the "shutdown" step runs, environment_outcome refuses every request with
  // ERROR_INVALID_STATE.
  browser_shutting_down = true;
  // Every generation up to one below the current counts as the browser that has gone. If the
  // generation now reads 4, environments of generations 1 to 3 hear BrowserProcessExited and those
  // of 4 do not.
  const int gone = browser_generation() - 1;
  // Reset so that controllers of the gone browser that close later count nothing down.
  open_controllers = 0;
  run_when_released(L"shutdown", [gone] {
    browser_shutting_down = false;
    browser_running = false;
    // The next environment starts a new browser with no outdated folder.
    browser_outdated = false;
    note({"browser-process-exited"});
    const auto heard = held_environments(
        [gone](const Environment* environment) { return environment->generation <= gone; });
    for (Environment* environment : heard) {
      // Each environment gets fresh arguments. After its handlers return, expire marks them and
      // drops this reference.
      auto* args = new ProcessExitedArgs{{&EXITED_ARGS_TABLE}};
      track(&args->object, "BrowserProcessExitedEventArgs",
            wv2::IID_ICoreWebView2BrowserProcessExitedEventArgs, &destroy_as<ProcessExitedArgs>);
      raise_on<wv2::ICoreWebView2BrowserProcessExitedEventHandler>(
          environment, environment->process_exited,
          reinterpret_cast<wv2::ICoreWebView2BrowserProcessExitedEventArgs*>(args),
          "BrowserProcessExited");
      expire(&args->object);
      reinterpret_cast<IUnknown*>(environment)->Release();
    }
  });
}

}  // namespace standin

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
        shell::wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace standin;
  // A null folder is recorded as "(null)".
  const std::string folder =
      user_data_folder != nullptr ? shell::win32::to_utf8(user_data_folder) : "(null)";
  // Recorded as check|type|folder|options, for example "1|0|(null)|options", before any argument
  // is checked. Even a call refused for a null handler therefore leaves its record.
  const std::string call = std::string(check_running_instance ? "1" : "0") + "|" +
                           number(runtime_type) + "|" + folder + "|" +
                           (options != nullptr ? "options" : "(null)");
  SetEnvironmentVariableW(L"KESTROVA_STANDIN_CALL", shell::win32::to_wide(call).c_str());
  if (handler == nullptr) return E_POINTER;
  // Checked after the handler, so a null handler gives E_POINTER even from the wrong apartment.
  if (const HRESULT apartment = apartment_check(); FAILED(apartment)) return apartment;

  make_owner();
  start_control_channel();
  note({"environment-requested", check_running_instance ? "1" : "0", number(runtime_type), folder,
        options != nullptr ? "options" : "(null)"});
  note_runtime_variables();
  // This reference lasts until the completion has run.
  handler->lpVtbl->AddRef(handler);
  // The environment is made, and its outcome decided, only when the "environment" step runs, not
  // at the call.
  run_when_released(L"environment", [handler] {
    Environment* environment = nullptr;
    const HRESULT result = environment_outcome();
    if (SUCCEEDED(result)) {
      // Counts only successful creations: the first environment gets serial 1, and a refused
      // request uses no number.
      static int made = 0;
      environment = new Environment;
      environment->object.table = &ENVIRONMENT_TABLE;
      environment->serial = ++made;
      track(&environment->object, "CoreWebView2Environment", wv2::IID_ICoreWebView2Environment,
            &destroy_environment,
            // A runtime older than BrowserProcessExited answers only the first version.
            mode() == L"no-environment5" ? nullptr : &wv2::IID_ICoreWebView2Environment5);
      environments.insert(environment);
      // A browser process still running on the folder takes the new environment, whatever
      // version is installed meanwhile.
      note({"environment-browser", browser_running ? "running" : "new"});
      // Only the first environment of a browser marks it running and clears browser_outdated;
      // later ones join it and take its outdated state.
      if (!browser_running) {
        browser_running = true;
        browser_outdated = false;
      }
      environment->outdated = browser_outdated;
    }
    note({"environment-created", number(result)});
    {
      const InHandler running("CreateCoreWebView2Environment completion");
      // On failure the handler gets a null environment along with the error.
      handler->lpVtbl->Invoke(handler, result,
                              reinterpret_cast<wv2::ICoreWebView2Environment*>(environment));
    }
    handler->lpVtbl->Release(handler);
    // Drops the creation reference after the handler has had its chance to keep one.
    if (environment != nullptr) reinterpret_cast<IUnknown*>(environment)->Release();
  });
  return S_OK;
}
