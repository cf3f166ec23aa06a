#include "shell/win32/single_instance/launch_pipe.h"

#include <array>

#include "shell/win32/handles.h"

namespace shell::win32 {
namespace {

// Waits for an overlapped operation that `started` (the call's result) began: the bytes it moved,
// or nothing when it failed or ran out of time. ERROR_MORE_DATA (a message longer than the
// buffer) counts as done, with the part that fit.
std::optional<DWORD> finish(HANDLE pipe, OVERLAPPED& operation, BOOL started, DWORD timeout_ms,
                            bool* more) {
  *more = false;
  if (!started) {
    const DWORD error = GetLastError();
    if (error == ERROR_MORE_DATA) {
      *more = true;
    } else if (error != ERROR_IO_PENDING) {
      return std::nullopt;
    }
  }
  if (WaitForSingleObject(operation.hEvent, timeout_ms) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &operation);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &operation, &ignored, TRUE);  // the buffer is ours again
    return std::nullopt;
  }
  DWORD moved = 0;
  if (GetOverlappedResult(pipe, &operation, &moved, FALSE)) return moved;
  if (GetLastError() != ERROR_MORE_DATA) return std::nullopt;
  *more = true;
  return moved;
}

}  // namespace

bool write_message(HANDLE pipe, std::string_view bytes, DWORD timeout_ms) {
  const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return false;
  OVERLAPPED operation{};
  operation.hEvent = event.get();
  const BOOL started =
      WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &operation);
  bool more = false;
  const auto written = finish(pipe, operation, started, timeout_ms, &more);
  return written && *written == bytes.size();
}

std::optional<std::string> read_message(HANDLE pipe, std::size_t limit, DWORD timeout_ms) {
  const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return std::nullopt;
  const DWORD until = GetTickCount() + timeout_ms;
  std::string message;
  std::array<char, 16384> chunk{};
  for (;;) {
    OVERLAPPED operation{};
    operation.hEvent = event.get();
    ResetEvent(event.get());
    const BOOL started =
        ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr, &operation);
    const DWORD left = until - GetTickCount();
    bool more = false;
    const auto read = finish(pipe, operation, started, left > timeout_ms ? 0 : left, &more);
    if (!read) return std::nullopt;
    message.append(chunk.data(), *read);
    if (message.size() > limit) return std::nullopt;
    if (!more) return message;
  }
}

void wait_until_answer_read(HANDLE pipe, DWORD timeout_ms) {
  const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return;
  const DWORD started_at = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - started_at;
    if (spent >= timeout_ms) return;
    // Whatever else comes first (the record of a launch that was refused unread) is dropped.
    std::array<char, 512> sink{};
    OVERLAPPED operation{};
    operation.hEvent = event.get();
    ResetEvent(event.get());
    if (!ReadFile(pipe, sink.data(), static_cast<DWORD>(sink.size()), nullptr, &operation)) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        if (WaitForSingleObject(event.get(), timeout_ms - spent) != WAIT_OBJECT_0) {
          CancelIoEx(pipe, &operation);
          DWORD ignored = 0;
          GetOverlappedResult(pipe, &operation, &ignored, TRUE);  // the buffer is ours again
          return;
        }
      } else if (error != ERROR_MORE_DATA) {
        return;  // the launcher hung up
      }
    }
    DWORD read = 0;
    const BOOL whole = GetOverlappedResult(pipe, &operation, &read, FALSE);
    if (!whole && GetLastError() != ERROR_MORE_DATA) return;  // the launcher hung up
    if (whole && read == 1 && sink.front() == ANSWER_READ) return;
  }
}

}  // namespace shell::win32
