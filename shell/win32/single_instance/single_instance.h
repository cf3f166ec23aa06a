// Single instance per logon session: a named mutex tells a second launch that an instance runs;
// the second process finds that instance's hidden window and hands its launch record over in a
// WM_COPYDATA message, then ends with status 0.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/error.h"
#include "shell/win32/handles.h"

namespace shell::win32 {

// WM_COPYDATA identifiers: the record "cwd\0arg0\0arg1..." and the older "cwd|arg0|arg1" form.
inline constexpr ULONG_PTR LAUNCH_RECORD_ID = 1543;
inline constexpr ULONG_PTR LEGACY_LAUNCH_RECORD_ID = 1542;

struct InstanceNames {
  std::wstring mutex;         // identifier + "-sim"
  std::wstring window_class;  // identifier + "-sic"
  std::wstring window_title;  // identifier + "-siw"
};
InstanceNames instance_names(std::string_view identifier);

// Nothing for an identifier that is neither form (the bytes: shell/launch_record.h).
std::optional<LaunchRecord> decode_launch_record(ULONG_PTR id, std::string_view data);

// The second process's side: looks for the running instance's window (40 looks, 25 ms apart) and
// sends it the record. Only a window of this same executable, run by this user at this integrity
// level or above (an elevated launch: at the normal level or above), counts as the running
// instance. A record the instance refuses for now is sent
// again for a few seconds. False when no such window was found or the record was not taken.
bool hand_over_launch(const InstanceNames& names, const LaunchRecord& record);

// The running instance's side: the mutex it holds and its hidden window, which passes every
// accepted record to on_record on the thread that created it. on_record answers whether it took
// the record; the sender is told.
class InstanceListener {
 public:
  InstanceListener() = default;
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  ~InstanceListener();

  enum class Outcome { first_instance, already_running };
  // Creates (or opens) the named mutex; already_running when another process holds it.
  Result<Outcome> claim(const InstanceNames& names);
  Status listen(const InstanceNames& names, std::function<bool(LaunchRecord)> on_record);

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  UniqueHandle mutex_;
  HWND window_ = nullptr;
  std::wstring class_name_;
  std::function<bool(LaunchRecord)> on_record_;
};

}  // namespace shell::win32
