// What the player is told when the web engine fails, and the questions put to them about it.
// Each runs a modal loop: call them from a posted task or the start-up, never inside a WebView2
// handler.
#pragma once

#include <windows.h>

#include <string>

#include "shell/win32/engine_start.h"

namespace shell::win32 {

// The runtime is missing (with its download page) or would not start (its version and code).
void tell_engine_failure(const EngineFailure& failure, const std::string& title);

// A question with two buttons of our own words, owned by the window: 1 or 2 for the button the
// player pressed, 0 when it went away otherwise (end_question, or the window closing). While it is
// up *showing holds its window.
int ask(HWND owner, const std::string& title, const std::string& text, const std::string& first,
        const std::string& second, HWND* showing);
// Takes the question away without an answer.
void end_question(HWND dialog);

// "0x80070005"
std::string hresult_text(HRESULT code);

}  // namespace shell::win32
