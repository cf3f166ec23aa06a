// What a window and a popup alike make of the runtime's word on their page's renderer: the engine
// event a ProcessFailed stands for, and the hang question's answer as an engine event.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "shell/win32/engine/webview2_abi.h"
#include "shell/window.h"

namespace shell::win32 {

// engine_gone (the browser process), page_process_gone (the main frame's renderer),
// page_unresponsive; nothing for a frame's renderer, the GPU and the helpers, which the runtime
// mends itself.
std::optional<EngineEvent> engine_event_of(wv2::ICoreWebView2ProcessFailedEventArgs* args);

// Puts the hang question, owned by that window, while `wanted` stays true: hang_wait or
// hang_reload, or nothing when it was taken away meanwhile (`wanted` turned false, the window
// went). Runs a loop of its own; `*showing` is the question while it is up.
std::optional<EngineEvent> ask_hang_question(HWND owner, const std::string& title, HWND* showing,
                                             const bool& wanted);

}  // namespace shell::win32
