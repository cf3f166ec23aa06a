#include "shell/win32/single_instance/single_instance.h"

#include "shell/launch_record.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/single_instance/process_identity.h"
#include "shell/win32/text.h"

namespace shell::win32 {

InstanceNames instance_names(std::string_view identifier) {
  const std::wstring id = to_wide(identifier);
  return {id + L"-sim", id + L"-sic", id + L"-siw"};
}

std::optional<LaunchRecord> decode_launch_record(ULONG_PTR id, std::string_view data) {
  // The same cap as the Linux channel: a record that large is no launch of ours.
  if (data.size() > MAX_LAUNCH_RECORD_BYTES) return std::nullopt;
  if (id == LAUNCH_RECORD_ID) return split_launch_record(data, '\0');
  if (id == LEGACY_LAUNCH_RECORD_ID)
    return split_launch_record(data.substr(0, data.find('\0')), '|');
  return std::nullopt;
}

namespace {

// A window with the instance's class and title proves nothing: any program of the desktop can make
// one. The record, with its login link, goes only to a window of our own executable run by the
// same user, at our integrity level or above.
HWND find_peer_window(const InstanceNames& names, const ProcessIdentity& own) {
  HWND candidate = nullptr;
  while ((candidate = FindWindowExW(nullptr, candidate, names.window_class.c_str(),
                                    names.window_title.c_str())) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(candidate, &owner);
    if (owner == 0) continue;
    const auto identity = process_identity(owner);
    if (identity && is_peer_instance(own, *identity)) return candidate;
  }
  return nullptr;
}

}  // namespace

bool hand_over_launch(const InstanceNames& names, const LaunchRecord& record) {
  const auto own = current_process_identity();
  if (!own) return false;
  HWND target = nullptr;
  for (int attempt = 0; attempt < 40; ++attempt) {
    target = find_peer_window(names, *own);
    if (target != nullptr) break;
    Sleep(25);
  }
  if (target == nullptr) return false;

  // The running instance may then bring its window to the foreground.
  DWORD owner = 0;
  GetWindowThreadProcessId(target, &owner);
  if (owner != 0) AllowSetForegroundWindow(owner);

  std::string data = encode_launch_record(record);
  COPYDATASTRUCT message{};
  message.dwData = LAUNCH_RECORD_ID;
  message.cbData = static_cast<DWORD>(data.size());
  message.lpData = data.data();
  // A refusal means the instance holds as many launches as it takes: it is asked again for a
  // while, as it hands them on.
  for (int attempt = 0; attempt < 50; ++attempt) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message), SMTO_NORMAL,
                            10000, &answer) == 0) {
      return false;
    }
    if (answer != FALSE) return true;
    Sleep(100);
  }
  return false;
}

InstanceListener::~InstanceListener() {
  if (window_ != nullptr) DestroyWindow(window_);
  if (!class_name_.empty()) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

Result<InstanceListener::Outcome> InstanceListener::claim(const InstanceNames& names) {
  // The mutex may go between a refused create and the open that follows: asked again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, names.mutex.c_str()));
    const DWORD error = GetLastError();
    if (mutex) {
      mutex_ = std::move(mutex);
      return error == ERROR_ALREADY_EXISTS ? Outcome::already_running : Outcome::first_instance;
    }
    if (error != ERROR_ACCESS_DENIED) {
      return std::unexpected(error_from_code("single instance: CreateMutexW", error));
    }
    // The mutex exists, and its owner's DACL does not give us full access: an instance started
    // elevated (or under another account) holds it. That is an instance running all the same,
    // and this launch hands over to it; waiting on it is all a second launch would ever need.
    UniqueHandle existing(OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str()));
    const DWORD open_error = GetLastError();
    if (existing || open_error == ERROR_ACCESS_DENIED) {
      mutex_ = std::move(existing);
      return Outcome::already_running;
    }
  }
  return std::unexpected(
      error_from_code("single instance: CreateMutexW", static_cast<DWORD>(ERROR_ACCESS_DENIED)));
}

Status InstanceListener::listen(const InstanceNames& names,
                                std::function<bool(LaunchRecord)> on_record) {
  on_record_ = std::move(on_record);
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &InstanceListener::window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = names.window_class.c_str();
  if (RegisterClassExW(&window_class) == 0)
    return std::unexpected(last_error("single instance: RegisterClassExW"));
  class_name_ = names.window_class;

  // A hidden top-level window (never shown), so that FindWindowW finds it; a message-only window
  // would be invisible to that search.
  window_ =
      CreateWindowExW(WS_EX_TOOLWINDOW, names.window_class.c_str(), names.window_title.c_str(),
                      WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, module, this);
  if (window_ == nullptr) return std::unexpected(last_error("single instance: CreateWindowExW"));
  // Windows filters the messages a process sends to a window of a higher integrity level (UIPI):
  // a normal second launch's WM_COPYDATA would never reach an instance started elevated. Such an
  // instance lets that one message through its window's filter, and only it (no WM_CLOSE, no
  // other message), so that the launch still hands over; what arrives is outside input either way
  // (bounded record, link filter). A normal instance keeps the filter, so that no process below
  // its level (a sandboxed one) can hand it a login link. A refusal only means that an elevated
  // instance misses hand-overs; it is no reason not to run.
  // The other way round needs nothing here: an elevated second launch's messages reach a normal
  // instance unfiltered, and hand_over_launch takes that instance as its peer (process_identity.h).
  if (runs_elevated()) ChangeWindowMessageFilterEx(window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return {};
}

LRESULT CALLBACK InstanceListener::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = message_data<const CREATESTRUCTW>(lparam);
    set_window_data(hwnd, create->lpCreateParams);
  } else if (message == WM_COPYDATA) {
    auto* self = window_data<InstanceListener>(hwnd);
    const auto* data = message_data<const COPYDATASTRUCT>(lparam);
    if (self == nullptr || data == nullptr || (data->cbData != 0 && data->lpData == nullptr)) {
      return FALSE;
    }
    const std::string_view bytes(static_cast<const char*>(data->lpData), data->cbData);
    std::optional<LaunchRecord> record = decode_launch_record(data->dwData, bytes);
    if (!record) return FALSE;
    // A refusal (the instance holds as many launches as it takes) is the sender's to retry.
    return self->on_record_ && self->on_record_(std::move(*record)) ? TRUE : FALSE;
  } else if (message == WM_CLOSE) {
    // Any program of the desktop may send this. The window goes only with the instance: without
    // it the instance would keep its mutex and take no more launches, and every later launch,
    // with its login link, would hand over to nobody.
    return 0;
  } else if (message == WM_NCDESTROY) {
    auto* self = window_data<InstanceListener>(hwnd);
    if (self != nullptr) self->window_ = nullptr;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace shell::win32
