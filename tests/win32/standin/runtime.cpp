#include "runtime.h"

#include <deque>
#include <mutex>
#include <set>

#include "control.h"

namespace standin {
namespace {

constexpr UINT WM_STANDIN_WORK = WM_APP + 0x57;

HINSTANCE this_module = nullptr;
DWORD owner_thread = 0;
HWND queue_window = nullptr;
std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
int handler_depth = 0;
const char* handler_event = "";

std::set<Object*>& live_objects() {
  // Never deleted, so DllMain's detach report can still walk it after static destructors have run.
  static auto* objects = new std::set<Object*>;  // outlives every static destructor
  return *objects;
}

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  // Answers IUnknown, the main IID and the optional `also`; each success adds a reference the
  // caller must release.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *self->iid) ||
      (self->also != nullptr && IsEqualIID(riid, *self->also))) {
    ++self->refs;
    *out = self;
    return S_OK;
  }
  // `versions` is a null-terminated array of IID pointers; a null array skips the loop.
  for (const IID* const* version = self->versions; version != nullptr && *version != nullptr;
       ++version) {
    if (IsEqualIID(riid, **version)) {
      ++self->refs;
      *out = self;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE add_ref(Object* self) {
  return ++self->refs;
}
ULONG STDMETHODCALLTYPE release(Object* self) {
  // A release past zero is noted and ignored rather than destroying the object twice.
  if (self->refs == 0) {
    note({"fault", "release-of-a-released-object", self->kind});
    return 0;
  }
  const ULONG left = --self->refs;
  if (left == 0) {
    // Leaves the live set before destroy runs, so the exit report never lists a freed object.
    live_objects().erase(self);
    self->destroy(self);
  }
  return left;
}
HRESULT STDMETHODCALLTYPE unimplemented() {
  note({"fault", "unimplemented-method"});
  return E_NOTIMPL;
}

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_STANDIN_WORK) return DefWindowProcW(window, message, wparam, lparam);
  std::function<void()> work;
  {
    const std::lock_guard lock(queue_mutex);
    // One message is posted per queued item, so an empty queue here has nothing to run.
    if (queue.empty()) return 0;
    work = std::move(queue.front());
    queue.pop_front();
  }
  // The lock is released before work runs, so the work may post further items without deadlocking.
  if (handler_depth > 0) note({"fault", "loop-run-inside-a-handler", handler_event});
  work();
  return 0;
}

// Example: the field "a<TAB>b" becomes the six characters a\tb with a literal backslash, so a
// line's own tabs separate fields only.
void append_escaped(std::string& line, std::string_view field) {
  for (const char c : field) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
}

}  // namespace

void track(Object* object, const char* kind, const IID& iid, void (*destroy)(Object*),
           const IID* also) {
  // The caller's one reference; `versions` is left as the object was built with.
  object->refs = 1;
  object->kind = kind;
  object->iid = &iid;
  object->also = also;
  object->destroy = destroy;
  object->expired = false;
  live_objects().insert(object);
}

void fill_unimplemented(void** slots, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) slots[i] = reinterpret_cast<void*>(&unimplemented);
  // The first three slots are always IUnknown, so count must be at least three.
  slots[0] = reinterpret_cast<void*>(&query_interface);
  slots[1] = reinterpret_cast<void*>(&add_ref);
  slots[2] = reinterpret_cast<void*>(&release);
}

HINSTANCE module_handle() {
  return this_module;
}

void make_owner() {
  // Only the first call takes effect: the owner thread and queue window are fixed from then on.
  if (owner_thread != 0) return;
  owner_thread = GetCurrentThreadId();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &queue_proc;
  window_class.hInstance = this_module;
  window_class.lpszClassName = L"KestrovaStandInQueue";
  RegisterClassExW(&window_class);
  // HWND_MESSAGE makes a message-only window: it receives posted messages but is never shown.
  queue_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, window_class.hInstance, nullptr);
}

void post(std::function<void()> work) {
  // May be called from any thread; the lock orders the push against queue_proc's pop.
  const std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(work));
  PostMessageW(queue_window, WM_STANDIN_WORK, 0, 0);
}

bool on_owner_thread(const char* method) {
  if (GetCurrentThreadId() == owner_thread) return true;
  note({"fault", "called-from-another-thread", method});
  return false;
}

bool usable(const Object* self, const char* method) {
  if (!on_owner_thread(method)) return false;
  if (!self->expired) return true;
  // Whether arguments work after their handler is not documented: the stand-in refuses.
  note({"fault", "arguments-used-after-their-handler", method});
  return false;
}

InHandler::InHandler(const char* event) {
  // The variable is set only by the outermost handler and cleared when the depth returns to zero;
  // handler_event names the most recently entered one.
  if (handler_depth++ == 0) SetEnvironmentVariableA(HANDLER_RUNNING_VARIABLE, event);
  handler_event = event;
}
InHandler::~InHandler() {
  if (--handler_depth == 0) SetEnvironmentVariableA(HANDLER_RUNNING_VARIABLE, nullptr);
}

void note(std::initializer_list<std::string_view> fields) {
  // Opened once, on the first note; with the variable unset every later note is dropped.
  static const HANDLE file = [] {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"KESTROVA_STANDIN_LOG", path, MAX_PATH) == 0) {
      return INVALID_HANDLE_VALUE;
    }
    // FILE_APPEND_DATA makes each WriteFile land at the end of the file, after the lines of
    // earlier runs or other writers.
    return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }();
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line;
  for (const std::string_view field : fields) {
    if (!line.empty()) line += '\t';
    append_escaped(line, field);
  }
  line += '\n';
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

namespace {
// Raised by browser_process_gone; an object that stored a smaller value treats itself as dead.
int generation = 0;
}  // namespace

int browser_generation() {
  return generation;
}
void browser_process_gone() {
  ++generation;
}
HRESULT dead_call(const char* method) {
  note({"dead-call", method});
  return CLOSED;
}

std::string fact(std::string_view name, std::string_view otherwise) {
  char buffer[1024] = {};
  // Example: with "update-folder=kept,dead-remove=fails", fact("dead-remove", "ok") returns
  // "fails"; the first matching entry wins and entries without '=' are skipped.
  const DWORD length = GetEnvironmentVariableA("KESTROVA_STANDIN_FACTS", buffer, sizeof buffer);
  // A value that does not fit the buffer makes the call return a length at least its size, so the
  // whole variable is treated as empty.
  std::string_view rest(buffer, length < sizeof buffer ? length : 0);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos && entry.substr(0, equals) == name) {
      return std::string(entry.substr(equals + 1));
    }
  }
  return std::string(otherwise);
}

std::string number(std::int64_t value) {
  return std::to_string(value);
}

HRESULT give_string(std::wstring_view text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // Room for the terminator too: an empty text yields a one-character "" string, never null.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  *out = copy;
  return S_OK;
}

}  // namespace standin

// At process end: every object still referenced is a reference the host never gave back.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Kept for module_handle and the queue window's class registration.
  if (reason == DLL_PROCESS_ATTACH) standin::this_module = instance;
  if (reason == DLL_PROCESS_DETACH) {
    for (const standin::Object* object : standin::live_objects()) {
      standin::note({"leak", object->kind, standin::number(object->refs)});
    }
    standin::note(
        {"end", standin::number(static_cast<std::int64_t>(standin::live_objects().size()))});
  }
  return TRUE;
}
