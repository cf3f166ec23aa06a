#include "shell/win32/single_instance/single_instance.h"

#include <sddl.h>

#include <chrono>

#include "shell/event_log.h"
#include "shell/launch_record.h"
#include "shell/win32/proc_address.h"
#include "shell/win32/single_instance/launch_pipe.h"
#include "shell/win32/text.h"

namespace shell::win32 {
namespace {

// A record sent from the pipe's thread to the instance's window, which takes it from the slot.
constexpr UINT WM_TAKE_LAUNCH = WM_APP + 0x4B;

constexpr DWORD PIPE_BUSY_WAIT_MS = 250;
constexpr DWORD RECONNECT_PAUSE_MS = 25;
// How long the instance's window may take to take a record before it counts as not responding;
// Windows itself calls a window hung after five seconds without reading its messages.
constexpr DWORD WINDOW_ANSWER_MS = 5000;
// A sender has this long to write its record once connected: one that says nothing holds up no
// later launch for more.
constexpr DWORD RECORD_READ_MS = 5000;
constexpr DWORD ANSWER_WRITE_MS = 5000;
constexpr DWORD ANSWER_READ_WRITE_MS = 1000;
// The instance answers within its own bounds (reading the record, then its window); past them
// the launch counts as not handed over.
constexpr DWORD ANSWER_WAIT_MS = RECORD_READ_MS + WINDOW_ANSWER_MS + 5000;
// A launch behind others on the pipe waits its turn for this long at most.
constexpr DWORD PIPE_QUEUE_PATIENCE_MS = 2 * ANSWER_WAIT_MS;

DWORD current_session() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

// Open to the user alone: no other account, and no app container, opens or serves an instance
// of this name. (A process of the user below medium integrity cannot write to it either: the
// pipe's default label is medium, no write up; the identity check does not rely on that.)
UniqueLocal pipe_security(const std::wstring& user_sid) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring text = L"D:P(A;;GA;;;" + user_sid + L")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return UniqueLocal(nullptr);
  }
  return UniqueLocal(descriptor);
}

HandOver answer_of(char answer) {
  switch (answer) {
    case LAUNCH_TAKEN:
      return HandOver::taken;
    case LAUNCH_BUSY:
      return HandOver::busy;
    case LAUNCH_REFUSED:
      return HandOver::refused;
    default:
      return HandOver::hung;
  }
}

// One connection: the record, and the instance's answer. Nothing when no instance of ours
// serves the pipe now; `*taken_up` then tells whether the pipe is there but busy with another
// launch (its server takes one at a time, each within its own bounds).
std::optional<HandOver> try_hand_over(const InstanceNames& names, const ProcessIdentity& own,
                                      std::string_view record, bool* taken_up) {
  *taken_up = false;
  // Identification only: the instance may learn who we are, never act as us.
  const UniqueHandle pipe = file_handle(
      CreateFileW(names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) {
    if (GetLastError() == ERROR_PIPE_BUSY) {
      *taken_up = true;
      WaitNamedPipeW(names.pipe.c_str(), PIPE_BUSY_WAIT_MS);
    }
    return std::nullopt;
  }
  // The login link goes to the player's own program only, never to whoever serves the name.
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe.get(), &server)) return std::nullopt;
  const auto identity = process_identity(server);
  if (!identity || !is_peer_instance(own, *identity)) return std::nullopt;
  // The running instance may then bring its window to the foreground.
  AllowSetForegroundWindow(server);
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
  if (!write_message(pipe.get(), record, ANSWER_WRITE_MS)) return HandOver::hung;
  const auto answer = read_message(pipe.get(), 1, ANSWER_WAIT_MS);
  if (!answer || answer->size() != 1) return HandOver::hung;
  // Lets the instance go on to the next launch at once (closing the pipe would too, later).
  write_message(pipe.get(), std::string_view(&ANSWER_READ, 1), ANSWER_READ_WRITE_MS);
  return answer_of(answer->front());
}

}  // namespace

InstanceNames instance_names(std::string_view identifier, std::wstring_view user_sid,
                             DWORD session) {
  const std::wstring id = to_wide(identifier);
  const std::wstring sid(user_sid);
  return {id + L"-sim-" + sid,
          L"\\\\.\\pipe\\" + id + L"-sip-" + sid + L"-" + std::to_wstring(session), id + L"-sic"};
}

InstanceNames instance_names(std::string_view identifier) {
  return instance_names(identifier, current_user_sid(), current_session());
}

HandOver hand_over_launch(const InstanceNames& names, const LaunchRecord& record,
                          const HandOverPatience& patience) {
  const std::string data = encode_launch_record(record);
  if (data.size() > MAX_LAUNCH_RECORD_BYTES) return HandOver::too_large;
  const auto own = current_process_identity();
  if (!own) return HandOver::unreachable;
  int looks = 0;
  const DWORD started = GetTickCount();
  DWORD busy_since = started;
  for (;;) {
    bool taken_up = false;
    const std::optional<HandOver> outcome = try_hand_over(names, *own, data, &taken_up);
    if (!outcome && taken_up) {
      // The instance serves another launch right now (quick ones in a row, or its window slow to
      // take them): that is an instance there, waited for within what it may take for each.
      if (GetTickCount() - started >= PIPE_QUEUE_PATIENCE_MS) return HandOver::hung;
      continue;
    }
    if (!outcome) {
      if (++looks >= patience.looks) return HandOver::unreachable;
      Sleep(patience.look_pause_ms);
      continue;
    }
    if (*outcome == HandOver::busy && busy_since == started) busy_since = GetTickCount();
    if (*outcome != HandOver::busy) return *outcome;
    // The instance holds as many launches as it takes for now: asked again as it hands them on.
    if (GetTickCount() - busy_since >= patience.busy_for_ms) return HandOver::busy;
    Sleep(patience.busy_pause_ms);
  }
}

InstanceListener::InstanceListener(IdentifyProcess identify) : identify_(std::move(identify)) {}

InstanceListener::~InstanceListener() {
  stop();
  if (window_ != nullptr) DestroyWindow(window_);
  if (!class_name_.empty()) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

void InstanceListener::stop() {
  if (!server_) return;
  SetEvent(stop_event_.get());
  // The pipe's thread may be sending this thread a record meanwhile: such messages are taken
  // while waiting for it to end.
  HANDLE thread = server_.get();
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
         WAIT_OBJECT_0 + 1) {
    MSG message{};
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  server_.reset();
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
    // elevated holds it. That is an instance running all the same, and this launch hands over to
    // it; waiting on it is all a second launch would ever need.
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
  own_ = current_process_identity();
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &InstanceListener::window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = names.window_class.c_str();
  if (RegisterClassExW(&window_class) == 0)
    return std::unexpected(last_error("single instance: RegisterClassExW"));
  class_name_ = names.window_class;
  // Message-only: nobody looks for it, and no message filter is opened on it. Senders are checked
  // on the pipe; this window only carries a checked record to the loop's thread.
  window_ = CreateWindowExW(0, names.window_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, module, this);
  if (window_ == nullptr) return std::unexpected(last_error("single instance: CreateWindowExW"));

  const std::wstring user = current_user_sid();
  const UniqueLocal descriptor = pipe_security(user);
  if (user.empty() || !descriptor || !own_) {
    return std::unexpected(last_error("single instance: the user's identity"));
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  // One pipe instance, made first: while this instance runs nobody else serves the name.
  pipe_ = file_handle(CreateNamedPipeW(
      names.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
      static_cast<DWORD>(MAX_LAUNCH_RECORD_BYTES), 0, &security));
  if (!pipe_) return {};  // the name is taken: this instance runs without hand-overs
  stop_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_event_) return std::unexpected(last_error("single instance: CreateEventW"));
  server_.reset(CreateThread(
      nullptr, 0,
      [](void* self) -> DWORD {
        static_cast<InstanceListener*>(self)->serve();
        return 0;
      },
      this, 0, nullptr));
  if (!server_) return std::unexpected(last_error("single instance: CreateThread"));
  return {};
}

void InstanceListener::serve() {
  const UniqueHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connected) return;
  for (;;) {
    OVERLAPPED operation{};
    operation.hEvent = connected.get();
    ResetEvent(connected.get());
    if (!ConnectNamedPipe(pipe_.get(), &operation)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        const HANDLE events[] = {connected.get(), stop_event_.get()};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIoEx(pipe_.get(), &operation);
          DWORD ignored = 0;
          GetOverlappedResult(pipe_.get(), &operation, &ignored, TRUE);
          return;
        }
        DWORD ignored = 0;
        if (!GetOverlappedResult(pipe_.get(), &operation, &ignored, FALSE)) {
          DisconnectNamedPipe(pipe_.get());
          continue;
        }
      } else if (error != ERROR_PIPE_CONNECTED) {
        // A client that left before we saw it, or a broken pipe: ready for the next one.
        DisconnectNamedPipe(pipe_.get());
        if (WaitForSingleObject(stop_event_.get(), RECONNECT_PAUSE_MS) == WAIT_OBJECT_0) return;
        continue;
      }
    }
    // Not cut short by a stop: the answer is the launch's only word of what became of its link.
    if (serve_client()) wait_until_answer_read(pipe_.get(), ANSWER_WRITE_MS);
    DisconnectNamedPipe(pipe_.get());
    if (WaitForSingleObject(stop_event_.get(), 0) == WAIT_OBJECT_0) return;
  }
}

bool InstanceListener::serve_client() {
  // Who is at the other end: only the player's own program, at medium integrity or above, may
  // hand this instance a launch. The pipe already keeps out other accounts and remote machines.
  ULONG client = 0;
  const auto identity =
      GetNamedPipeClientProcessId(pipe_.get(), &client) ? identify_(client) : std::nullopt;
  const std::string_view refusal =
      !identity || !own_ ? std::string_view("unreadable") : refusal_of(*own_, *identity);
  if (!refusal.empty()) {
    log_event("hand-over.refused", {{"reason", refusal}});
    return write_message(pipe_.get(), std::string_view(&LAUNCH_REFUSED, 1), ANSWER_WRITE_MS);
  }
  const auto bytes = read_message(pipe_.get(), MAX_LAUNCH_RECORD_BYTES, RECORD_READ_MS);
  if (!bytes) {
    log_event("hand-over.refused", {{"reason", "no-record"}});  // silent, too slow or too large
    return false;
  }
  LaunchRecord record = split_launch_record(*bytes, '\0');
  // A taken launch is written to the log by the program's core, which reads its arguments.
  const char answer = hand_to_loop(std::move(record));
  if (answer != LAUNCH_TAKEN) {
    log_event("hand-over.not-taken",
              {{"reason", answer == LAUNCH_BUSY ? "busy" : "window-not-responding"}});
  }
  return write_message(pipe_.get(), std::string_view(&answer, 1), ANSWER_WRITE_MS);
}

char InstanceListener::hand_to_loop(LaunchRecord record) {
  {
    const std::lock_guard lock(slot_mutex_);
    record_ = std::move(record);
    slot_ = Slot::waiting;
  }
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window_, WM_TAKE_LAUNCH, 0, 0, SMTO_ABORTIFHUNG, WINDOW_ANSWER_MS, &ignored);
  std::unique_lock lock(slot_mutex_);
  if (slot_ == Slot::waiting) {
    // Never taken: the window is hung, or too slow to count on. The record goes with the answer.
    record_.reset();
    slot_ = Slot::empty;
    return LAUNCH_HUNG;
  }
  // Taken just as the wait ended: its outcome comes at once.
  slot_changed_.wait(lock, [this] { return slot_ != Slot::handling; });
  const bool taken = slot_ == Slot::taken;
  slot_ = Slot::empty;
  return taken ? LAUNCH_TAKEN : LAUNCH_BUSY;
}

void InstanceListener::take_waiting_record() {
  std::optional<LaunchRecord> record;
  {
    const std::lock_guard lock(slot_mutex_);
    if (slot_ != Slot::waiting) return;  // a stray message: nothing waits
    record = std::move(record_);
    record_.reset();
    slot_ = Slot::handling;
  }
  const bool stopping = WaitForSingleObject(stop_event_.get(), 0) == WAIT_OBJECT_0;
  const bool taken = record && on_record_ && !stopping && on_record_(std::move(*record));
  {
    const std::lock_guard lock(slot_mutex_);
    slot_ = taken ? Slot::taken : Slot::refused;
  }
  slot_changed_.notify_all();
}

LRESULT CALLBACK InstanceListener::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = message_data<const CREATESTRUCTW>(lparam);
    set_window_data(hwnd, create->lpCreateParams);
  } else if (message == WM_TAKE_LAUNCH) {
    if (auto* self = window_data<InstanceListener>(hwnd)) self->take_waiting_record();
    return 0;
  } else if (message == WM_CLOSE) {
    // Any program of the desktop may send this (a message-only window can be found too). The
    // window goes only with the instance: without it no record would reach the loop any more.
    return 0;
  } else if (message == WM_NCDESTROY) {
    auto* self = window_data<InstanceListener>(hwnd);
    if (self != nullptr) self->window_ = nullptr;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace shell::win32
