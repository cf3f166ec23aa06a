// Who runs a process: its user, its integrity level and its executable image. A second launch
// hands its login link only to a window whose process it would trust with it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace shell::win32 {

struct ProcessIdentity {
  std::vector<BYTE> user;  // the token user's SID, as bytes
  DWORD integrity = 0;     // the mandatory label's RID (SECURITY_MANDATORY_*_RID)
  std::wstring image;      // the full path of the executable
};

// Nothing when the process cannot be opened or its token read.
std::optional<ProcessIdentity> process_identity(DWORD process_id);
std::optional<ProcessIdentity> current_process_identity();

// The same user, running the same executable file, at the same or a higher integrity level; for
// an elevated process also one at the normal (medium) level, never one below it.
bool is_peer_instance(const ProcessIdentity& own, const ProcessIdentity& other);

// Above medium integrity: a normal launch's messages are filtered out on their way to us.
bool runs_elevated();

}  // namespace shell::win32
