// Who runs a process: its user, its integrity level and its executable image. A second launch
// hands its login link only to a window whose process it would trust with it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::win32 {

struct ProcessIdentity {
  std::vector<BYTE> user;  // the token user's SID, as bytes
  DWORD integrity = 0;     // the mandatory label's RID (SECURITY_MANDATORY_*_RID)
  std::wstring image;      // the full path of the executable
};

// Nothing when the process cannot be opened or its token read.
std::optional<ProcessIdentity> process_identity(DWORD process_id);
// How a process is looked up (a test gives another answer than the system's).
using IdentifyProcess = std::function<std::optional<ProcessIdentity>(DWORD process_id)>;
std::optional<ProcessIdentity> current_process_identity();

// The same user, running the same executable file, at the same or a higher integrity level; for
// an elevated process also one at the normal (medium) level, never one below it.
bool is_peer_instance(const ProcessIdentity& own, const ProcessIdentity& other);

// Whom the running instance takes a launch (and its login link) from: the same user, running the
// same executable file, at medium integrity or above, whatever the instance's own level. A
// sandboxed process (low integrity, an app container) of the same user is not the player's own
// launch: it gets no way to put a link into the player's session.
bool accepts_sender(const ProcessIdentity& own, const ProcessIdentity& sender);
// Why not, in a word for the event log ("another-user", "below-medium", "other-program"); empty
// when it does.
std::string_view refusal_of(const ProcessIdentity& own, const ProcessIdentity& sender);

// The current user's SID as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring current_user_sid();

}  // namespace shell::win32
