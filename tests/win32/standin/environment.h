// What happens to the environments over a long session: the runtime is updated beside the running
// one, and a browser process that has gone takes a while to let go of the user data folder.
#pragma once

namespace standin {

// A newer runtime is installed: every environment hears NewBrowserVersionAvailable, and the old
// version's folder is removed, so that their later controllers fail with ERROR_FILE_NOT_FOUND.
void runtime_updated();
// The browser process has gone: until it has let go of the folder (the step "shutdown", which a
// test may hold), new environments are refused with ERROR_INVALID_STATE; then the environments of
// that browser hear BrowserProcessExited.
void browser_shutdown_begins();

}  // namespace standin
