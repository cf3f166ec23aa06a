// Owning wrappers for the Windows handles the backend opens, so no path can leak one.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <type_traits>

namespace shell::win32 {

template <class H, auto Close>
struct HandleCloser {
  void operator()(H h) const noexcept {
    if (h != nullptr) Close(h);
  }
};

template <class H, auto Close>
using Unique = std::unique_ptr<std::remove_pointer_t<H>, HandleCloser<H, Close>>;

inline void close_handle(HANDLE h) {
  CloseHandle(h);
}
inline void close_key(HKEY k) {
  RegCloseKey(k);
}
inline void destroy_icon(HICON i) {
  DestroyIcon(i);
}
inline void delete_bitmap(HBITMAP b) {
  DeleteObject(b);
}
inline void delete_dc(HDC dc) {
  DeleteDC(dc);
}
inline void free_library(HMODULE m) {
  FreeLibrary(m);
}
inline void local_free(HLOCAL p) {
  LocalFree(p);
}
inline void co_task_mem_free(void* p) {
  CoTaskMemFree(p);
}

using UniqueHandle = Unique<HANDLE, close_handle>;
using UniqueKey = Unique<HKEY, close_key>;
using UniqueIcon = Unique<HICON, destroy_icon>;
using UniqueBitmap = Unique<HBITMAP, delete_bitmap>;
using UniqueDc = Unique<HDC, delete_dc>;
using UniqueModule = Unique<HMODULE, free_library>;
using UniqueLocal = Unique<HLOCAL, local_free>;
// CreateFileW and CreateNamedPipeW fail with INVALID_HANDLE_VALUE, not null.
inline UniqueHandle file_handle(HANDLE h) {
  return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// A string the system allocated with CoTaskMemAlloc (WebView2 getters, SHGetKnownFolderPath).
struct CoTaskMemString {
  wchar_t* text = nullptr;
  CoTaskMemString() = default;
  CoTaskMemString(const CoTaskMemString&) = delete;
  CoTaskMemString& operator=(const CoTaskMemString&) = delete;
  ~CoTaskMemString() { CoTaskMemFree(text); }
  wchar_t** put() {
    CoTaskMemFree(text);
    text = nullptr;
    return &text;
  }
  const wchar_t* get() const { return text != nullptr ? text : L""; }
};

}  // namespace shell::win32
