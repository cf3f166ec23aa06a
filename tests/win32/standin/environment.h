// What happens to the environments over a long session: the runtime is updated beside the running
// one, and a browser process that has gone takes a while to let go of the user data folder.
#pragma once

#include <windows.h>

namespace standin {

// A newer runtime is installed: every environment hears NewBrowserVersionAvailable, and the old
// version's folder is removed, so that their later controllers fail with ERROR_FILE_NOT_FOUND.
void runtime_updated();
// The browser process has gone: until it has let go of the folder (the step "shutdown", which a
// test may hold), new environments are refused with ERROR_INVALID_STATE; then the environments of
// that browser hear BrowserProcessExited.
void browser_shutdown_begins();
// The next `count` controllers asked for are refused with `code` (a refusal of a moment, as
// ERROR_INVALID_STATE or E_UNEXPECTED, which the runtime documents).
void refuse_next_controllers(int count, HRESULT code);

}  // namespace standin
