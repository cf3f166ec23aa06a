// The bytes of a hand-over on the instance's pipe: the second launch writes its launch record as
// one message (shell/launch_record.h: the working directory, then a NUL and each argument), and
// the running instance answers with one byte. Every wait is bounded: neither end can hold the
// other for good.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell::win32 {

// The running instance's answers.
inline constexpr char LAUNCH_TAKEN = 0x06;    // taken: the launcher may end
inline constexpr char LAUNCH_BUSY = 0x16;     // too many launches waiting now: ask again soon
inline constexpr char LAUNCH_HUNG = 0x13;     // the instance's window does not respond
inline constexpr char LAUNCH_REFUSED = 0x15;  // not a launch of the player's own program
// The launcher's last word: it has read the answer, which the instance may now let go of.
inline constexpr char ANSWER_READ = 0x04;

// On a handle opened for overlapped I/O. False when it failed or took longer than `timeout_ms`
// (the operation is then cancelled).
bool write_message(HANDLE pipe, std::string_view bytes, DWORD timeout_ms);
// One whole message of at most `limit` bytes; nothing when it failed, took too long or was
// larger.
std::optional<std::string> read_message(HANDLE pipe, std::size_t limit, DWORD timeout_ms);
// The instance's end, after its answer: waits until the launcher has said ANSWER_READ or closed
// its end, for `timeout_ms` at most. Disconnecting at once would throw away an answer not read
// yet (unread data goes with the connection), and a launch whose link the instance took would be
// told it had not; a flush would wait for the reader with no bound.
void wait_until_answer_read(HANDLE pipe, DWORD timeout_ms);

}  // namespace shell::win32
