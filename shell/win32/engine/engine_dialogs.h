// What the player is told when the web engine fails, and the questions put to them about it.
// Each runs a modal loop: call them from a posted task or the start-up, never inside a WebView2
// handler.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/win32/engine/engine_start.h"

namespace shell::win32 {

// The runtime is missing (with its download page) or would not start (its version and code).
void tell_engine_failure(const EngineFailure& failure, const std::string& title);

// The questions, owned by the window, in the player's language: the answer, or none when the
// question went away otherwise (end_question, or the window closing). While one is up *showing
// holds its window.
enum class Answer { none, first, second };
// "The web engine could not be restarted": Retry (first) or Close (second).
Answer ask_to_restart(HWND owner, const std::string& title);
// "The web engine was updated and must restart": Restart now (first) or Later (second).
Answer ask_to_apply_update(HWND owner, const std::string& title, HWND* showing);
// "This page is not responding": Wait (first) or Reload (second).
Answer ask_about_hang(HWND owner, const std::string& title, HWND* showing);
// "{host} wants to show notifications.": Allow (first) or Deny (second).
Answer ask_about_notifications(HWND owner, const std::string& title, std::string_view host,
                               HWND* showing);
// Takes the question away without an answer.
void end_question(HWND dialog);

// "0x80070005"
std::string hresult_text(HRESULT code);

}  // namespace shell::win32
