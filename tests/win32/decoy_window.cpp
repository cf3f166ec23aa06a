// Another program that makes a window with the running instance's class and title, as any program
// of the desktop could, and takes every copy-data message sent to it as if it were the instance.
// It prints one line per message it got ("copy-data ID BYTES") and ends on WM_CLOSE (or after a
// minute). The names come from KESTROVA_PROBE_IDENTIFIER, as the instance probe's do.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "shell/win32/proc_address.h"
#include "shell/win32/single_instance/single_instance.h"

namespace {

LRESULT CALLBACK decoy_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = shell::win32::message_data<const COPYDATASTRUCT>(lparam);
    std::printf("copy-data %llu %lu\n", static_cast<unsigned long long>(data->dwData),
                static_cast<unsigned long>(data->cbData));
    std::fflush(stdout);
    return TRUE;
  }
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  const char* identifier = std::getenv("KESTROVA_PROBE_IDENTIFIER");
  const shell::win32::InstanceNames names = shell::win32::instance_names(
      identifier != nullptr ? identifier : "kestrova.test.instance-probe");
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &decoy_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = names.window_class.c_str();
  if (RegisterClassExW(&window_class) == 0) return 3;
  const HWND window =
      CreateWindowExW(WS_EX_TOOLWINDOW, names.window_class.c_str(), names.window_title.c_str(),
                      WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return 3;
  SetTimer(window, 1, 60000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(4); });
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return static_cast<int>(message.wParam);
}
