// Conversions the Windows API makes us write: a DLL export as a pointer of its real type, and the
// pointers that travel in window data and message parameters.
#pragma once

#include <windows.h>

namespace shell::win32 {

template <class Fn>
Fn proc_address(HMODULE module, const char* name) {
  // FARPROC to the real type goes through void* so that the compiler does not take it for a
  // mismatched call.
  // NOLINTBEGIN(bugprone-casting-through-void)
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  // NOLINTEND(bugprone-casting-through-void)
}

// The object a window of ours keeps in GWLP_USERDATA.
template <class T>
T* window_data(HWND window) {
  return reinterpret_cast<T*>(  // NOLINT(performance-no-int-to-ptr)
      GetWindowLongPtrW(window, GWLP_USERDATA));
}
inline void set_window_data(HWND window, const void* data) {
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

// The structure a message's LPARAM points to.
template <class T>
T* message_data(LPARAM lparam) {
  return reinterpret_cast<T*>(lparam);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace shell::win32
