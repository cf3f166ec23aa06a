// The runtime's questions to the host: a page asks for a permission, a download begins, a page
// calls window.close(). Each is raised on the web view the control channel drives, or on the last
// popup ("popup-" lines), and what came of it is recorded once the host has answered: when its
// handlers return, or at the Complete of the deferral it took.
//   permission-outcome ORIGIN KIND prompted|allowed|denied saved|not-saved
//     prompted: the host left the state DEFAULT, so the runtime put its own prompt to the user;
//     saved: the answer is kept in the profile for later requests (the runtime's default).
//   download-outcome cancelled|saved|runtime-dialog PATH
//     runtime-dialog: neither cancelled nor handled, so the runtime's own download flow showed.
//   download-state completed|interrupted REASON PATH
//     a saved download ended (download_ends), raised to the host's StateChanged handlers.
#pragma once

#include <functional>
#include <string>

#include "runtime.h"

namespace standin {

// `then`, if given, learns the host's answer once it is known.
void page_requests_permission(bool popup, std::wstring origin, wv2::PermissionKind kind,
                              bool user_initiated,
                              std::function<void(wv2::PermissionState)> then = nullptr);
// A download of that address begins; the runtime proposes a file of that name in the temporary
// folder.
void page_downloads(bool popup, std::wstring uri);
// The last saved download ends: "completed", or "interrupted" with that
// COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON (a virus scan, a full disk, a locked file).
void download_ends(const std::string& state, wv2::Enum32 reason);
// The page calls window.close().
void page_closes_window(bool popup);

}  // namespace standin
