// Work a WebView2 handler leaves for later: it runs from the thread's message loop once the
// handler has returned, so that a question with a modal loop of its own (a dialog) never runs
// inside the runtime's handler, which does not support that.
#pragma once

#include <functional>

namespace shell::win32 {

// On the calling thread, which must pump messages; false when it could not be queued (the task is
// then dropped unrun).
bool run_later(std::function<void()> task);

}  // namespace shell::win32
