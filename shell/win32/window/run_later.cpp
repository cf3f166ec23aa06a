/*
 * Queues tasks in one process-wide deque and posts one private message per task to a hidden
 * message-only window. That window's procedure pops and runs the oldest task each time such a
 * message arrives, so tasks run in the order they were queued, from whichever message loop
 * dispatches them.
 */
#include "shell/win32/window/run_later.h"

#include <windows.h>

#include <deque>
#include <utility>

namespace shell::win32 {
namespace {

constexpr UINT WM_RUN_LATER = WM_APP + 0x171;

std::deque<std::function<void()>>& tasks() {
  static std::deque<std::function<void()>> queued;
  return queued;
}

LRESULT CALLBACK later_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_RUN_LATER) return DefWindowProcW(hwnd, message, wparam, lparam);
  // One task per message: a task's own modal loop then runs the later ones in their turn.
  if (tasks().empty()) return 0;
  // The task is moved out and popped before it runs, so a task that queues more work or pumps
  // messages never meets itself in the deque.
  std::function<void()> task = std::move(tasks().front());
  tasks().pop_front();
  task();
  return 0;
}

HWND later_window() {
  // Built on first use and kept for the process; a null result from a failed creation is kept too,
  // so every later run_later returns false.
  static const HWND window = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &later_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KestrovaShellLater";
    RegisterClassExW(&window_class);
    return CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
  }();
  return window;
}

}  // namespace

bool run_later(std::function<void()> task) {
  const HWND window = later_window();
  if (window == nullptr) return false;
  tasks().push_back(std::move(task));
  if (PostMessageW(window, WM_RUN_LATER, 0, 0)) return true;
  // When the post fails, the task is taken back off so that no later message runs it.
  tasks().pop_back();
  return false;
}

}  // namespace shell::win32
