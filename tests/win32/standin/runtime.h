// The stand-in WebView2 runtime's common ground: its objects (counted, listed until released),
// the queue that carries every completion and event to the thread that made the environment, the
// record of what it saw, and the strings it hands out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/engine/webview2_abi.h"

namespace standin {

namespace wv2 = shell::wv2;

// The start of every object the stand-in hands out: the interface table first, as COM wants it.
struct Object {
  const void* table;
  ULONG refs = 0;
  const char* kind = nullptr;
  const IID* iid = nullptr;                 // the interface it answers besides IUnknown
  const IID* also = nullptr;                // a later version of it on the same table, or null
  void (*destroy)(Object* self) = nullptr;  // frees the object once the last reference goes
  bool expired = false;                     // event arguments after their handlers returned
  const IID* const* versions = nullptr;     // later versions besides, null-terminated, or null
};

// A method call on an object may go on: on the owner thread, and not on expired arguments.
bool usable(const Object* self, const char* method);

// Registers a new object (one reference, the caller's) in the list reported at process end.
void track(Object* object, const char* kind, const IID& iid, void (*destroy)(Object*),
           const IID* also = nullptr);
template <class T>
void destroy_as(Object* self) {
  delete reinterpret_cast<T*>(self);
}

template <class T>
T* from(const void* iface) {
  return reinterpret_cast<T*>(const_cast<void*>(iface));
}

// A table whose every slot answers E_NOTIMPL and notes the call, with IUnknown in place; the
// slots the stand-in implements are then filled in by name.
template <class Table>
Table unimplemented_table();
void fill_unimplemented(void** slots, std::size_t count);

template <class Table>
Table unimplemented_table() {
  Table table{};
  // Every slot is a function pointer; the x64 convention lets one stub serve them all.
  fill_unimplemented(reinterpret_cast<void**>(&table), sizeof(Table) / sizeof(void*));
  return table;
}

// Run later, one at a time, on the thread that made the environment, from its message loop.
void post(std::function<void()> work);
// A call from another thread is refused (and noted); true when the caller may go on.
bool on_owner_thread(const char* method);
void make_owner();
// This DLL: window classes are registered under it, so that two copies loaded from two runtime
// folders never share one.
HINSTANCE module_handle();

// Counts a host handler running: work the queue dispatches meanwhile means a nested loop ran
// inside that handler, which the runtime does not support.
class InHandler {
 public:
  explicit InHandler(const char* event);
  ~InHandler();
  InHandler(const InHandler&) = delete;
  InHandler& operator=(const InHandler&) = delete;
};

// One line of the record: fields separated by tabs; tab, newline, CR and backslash escaped.
void note(std::initializer_list<std::string_view> fields);
std::string number(std::int64_t value);

// What the runtime does where Microsoft documents nothing, as the test chose it: the value of
// `name` in KESTROVA_STANDIN_FACTS ("name=value,name=value"), read at each use, or `otherwise`.
// The scenarios that touch such a fact run under each of its values. The facts, default first:
//   update-folder  removed | kept     an update removes the running version's folder at once, or
//                                     keeps it while that version runs
//   dead-remove    ok | fails         remove_NewBrowserVersionAvailable on an environment whose
//                                     browser process has ended
//   new-controller hidden | visible   IsVisible of a controller just made
//   download-uri   last | first       the address a download names after redirects: the last
//                                     hop's or the one first navigated to
//   download-fragment kept | dropped  the page's fragment in a download's address
//   download-http-status 200 | 0      HttpStatusCode of a navigation that turned into a download
//   link-download  none | navigation  whether an <a download> click raises a navigation first
//   multiple-denied silent | raised   after a DENY of several automatic downloads, whether the
//                                     page's later ones vanish or still raise DownloadStarting
//   http-error-status N (0)           WebErrorStatus of an HTTP error document
std::string fact(std::string_view name, std::string_view otherwise);

// A string for the host, which frees it with CoTaskMemFree.
HRESULT give_string(std::wstring_view text, LPWSTR* out);

// What a test set up with the control channel for the page's next steps.
struct Script {
  std::string text;
  std::string id;
};

inline constexpr HRESULT CLOSED = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Counts the browser processes that have gone: an object made under an earlier one is dead, and
// every call on it fails as after Close.
int browser_generation();
void browser_process_gone();
// Notes a call on a dead object (the host may well tidy up after the loss; that is no fault).
HRESULT dead_call(const char* method);

}  // namespace standin
