// Single instance per user and logon session: a named mutex tells a second launch that an
// instance runs, and the second process hands its launch record to that instance over a named
// pipe, then ends.
//
// Why a pipe, not a window message: a window message says nothing of who sent it, so any process
// of the desktop (another account's, in the same session) could put a login link into the
// player's session, and an elevated instance would have had to open its window to senders of
// every level. A pipe tells each end who the other is: the instance takes a record only from
// the same user's own program at medium integrity or above (accepts_sender), and the second
// launch gives its record only to the same user's own program (is_peer_instance), so a process
// that took the name first gets nothing. The pipe itself is open to the user alone and to no
// remote client.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/error.h"
#include "shell/win32/handles.h"
#include "shell/win32/single_instance/process_identity.h"

namespace shell::win32 {

struct InstanceNames {
  std::wstring mutex;         // identifier + "-sim-" + the user's SID (in the session's namespace)
  std::wstring pipe;          // \\.\pipe\ identifier + "-sip-" + SID + "-" + session
  std::wstring window_class;  // identifier + "-sic": the instance's own, message-only window
};
// The names of this user in this logon session: another account's launch never meets them.
InstanceNames instance_names(std::string_view identifier);
InstanceNames instance_names(std::string_view identifier, std::wstring_view user_sid,
                             DWORD session);

// How a second launch's hand-over ended.
enum class HandOver {
  taken,        // the running instance took the record
  busy,         // it stayed busy with other launches for the whole patience
  hung,         // it took no record in time: its window does not respond
  refused,      // it does not take records from this process (not at medium integrity or above)
  unreachable,  // no instance of the player's own program could be reached
  too_large,    // larger than any instance reads
};

// How long a second launch keeps trying.
struct HandOverPatience {
  int looks = 40;  // for a pipe served by the player's own program
  DWORD look_pause_ms = 25;
  DWORD busy_for_ms = 5000;  // while the instance answers that it is busy
  DWORD busy_pause_ms = 100;
};

// The second process's side: finds the running instance's pipe, checks that the process serving
// it is this program run by this user, lets it take the foreground, and sends the record. A busy
// instance is asked again for a while.
HandOver hand_over_launch(const InstanceNames& names, const LaunchRecord& record,
                          const HandOverPatience& patience = {});

// The running instance's side: the mutex it holds and the pipe it serves from a thread of its
// own. An accepted record reaches on_record on the thread that called listen, through a window
// message sent with SMTO_ABORTIFHUNG: a hung window takes no record, and its sender is told so
// instead of waiting. on_record answers whether it took the record (busy otherwise).
class InstanceListener {
 public:
  explicit InstanceListener(IdentifyProcess identify = &process_identity);
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  ~InstanceListener();

  enum class Outcome { first_instance, already_running };
  // Creates (or opens) the named mutex; already_running when another process holds it.
  Result<Outcome> claim(const InstanceNames& names);
  // Serves the pipe. A pipe name some other process took first leaves this instance running
  // without hand-overs (its later launches say so to the player); that is no reason not to run.
  Status listen(const InstanceNames& names, std::function<bool(LaunchRecord)> on_record);
  // The pipe is served (false when another process holds its name).
  bool serving() const { return server_ != nullptr; }
  // Stops serving, from the loop's thread once its loop has ended: a launch being answered gets
  // its answer first, and a record that comes meanwhile is not taken (nothing would handle it).
  void stop();

 private:
  enum class Slot { empty, waiting, handling, taken, refused };
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void serve();
  // Checks the client, takes its record and answers; false when no answer was written.
  bool serve_client();
  char hand_to_loop(LaunchRecord record);
  void take_waiting_record();

  IdentifyProcess identify_;
  std::optional<ProcessIdentity> own_;
  UniqueHandle mutex_;
  UniqueHandle pipe_;
  UniqueHandle stop_event_;
  HWND window_ = nullptr;
  std::wstring class_name_;
  std::function<bool(LaunchRecord)> on_record_;
  UniqueHandle server_;  // the pipe's thread
  // The record on its way from the pipe's thread to the loop's.
  std::mutex slot_mutex_;
  std::condition_variable slot_changed_;
  Slot slot_ = Slot::empty;
  std::optional<LaunchRecord> record_;
};

}  // namespace shell::win32
