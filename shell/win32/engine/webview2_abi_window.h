// The WebView2 interfaces a window of ours uses beyond webview2_abi.h: the web view's settings and
// the controller's key event. Declared the same way (the C layout, every slot up to the last one
// called) and pinned the same way by static_asserts at the end.
#pragma once

#include "shell/win32/engine/webview2_abi.h"
#include "shell/win32/engine/webview2_abi_macros.h"

namespace shell::wv2 {

// NOLINTBEGIN(bugprone-macro-parentheses)
#define KESTROVA_WV2_BOOL_PROPERTY(T, Name)                       \
  HRESULT(STDMETHODCALLTYPE* get_##Name)(T * self, BOOL * value); \
  HRESULT(STDMETHODCALLTYPE* put_##Name)(T * self, BOOL value)

struct ICoreWebView2SettingsVtbl;
struct ICoreWebView2Settings {
  const ICoreWebView2SettingsVtbl* lpVtbl;
};
struct ICoreWebView2AcceleratorKeyPressedEventArgsVtbl;
struct ICoreWebView2AcceleratorKeyPressedEventArgs {
  const ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* lpVtbl;
};
struct ICoreWebView2AcceleratorKeyPressedEventHandlerVtbl;
struct ICoreWebView2AcceleratorKeyPressedEventHandler {
  const ICoreWebView2AcceleratorKeyPressedEventHandlerVtbl* lpVtbl;
};

inline constexpr IID IID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventArgs = {
    0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};

struct ICoreWebView2SettingsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2Settings);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, IsScriptEnabled);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, IsWebMessageEnabled);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, AreDefaultScriptDialogsEnabled);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, IsStatusBarEnabled);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, AreDevToolsEnabled);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, AreDefaultContextMenusEnabled);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, AreHostObjectsAllowed);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, IsZoomControlEnabled);
  KESTROVA_WV2_BOOL_PROPERTY(ICoreWebView2Settings, IsBuiltInErrorPageEnabled);
};

// COREWEBVIEW2_KEY_EVENT_KIND
using KeyEventKind = INT32;
inline constexpr KeyEventKind KEY_EVENT_KIND_KEY_DOWN = 0;
inline constexpr KeyEventKind KEY_EVENT_KIND_KEY_UP = 1;
inline constexpr KeyEventKind KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2;
inline constexpr KeyEventKind KEY_EVENT_KIND_SYSTEM_KEY_UP = 3;

struct PhysicalKeyStatus {  // COREWEBVIEW2_PHYSICAL_KEY_STATUS
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgsVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2AcceleratorKeyPressedEventArgs);
  HRESULT(STDMETHODCALLTYPE* get_KeyEventKind)
  (ICoreWebView2AcceleratorKeyPressedEventArgs* self, KeyEventKind* keyEventKind);
  HRESULT(STDMETHODCALLTYPE* get_VirtualKey)
  (ICoreWebView2AcceleratorKeyPressedEventArgs* self, UINT* virtualKey);
  HRESULT(STDMETHODCALLTYPE* get_KeyEventLParam)
  (ICoreWebView2AcceleratorKeyPressedEventArgs* self, INT* lParam);
  HRESULT(STDMETHODCALLTYPE* get_PhysicalKeyStatus)
  (ICoreWebView2AcceleratorKeyPressedEventArgs* self, PhysicalKeyStatus* physicalKeyStatus);
  HRESULT(STDMETHODCALLTYPE* get_Handled)
  (ICoreWebView2AcceleratorKeyPressedEventArgs* self, BOOL* handled);
  HRESULT(STDMETHODCALLTYPE* put_Handled)
  (ICoreWebView2AcceleratorKeyPressedEventArgs* self, BOOL handled);
};

struct ICoreWebView2AcceleratorKeyPressedEventHandlerVtbl {
  KESTROVA_WV2_IUNKNOWN(ICoreWebView2AcceleratorKeyPressedEventHandler);
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (ICoreWebView2AcceleratorKeyPressedEventHandler* self, ICoreWebView2Controller* sender,
   ICoreWebView2AcceleratorKeyPressedEventArgs* args);
};

// NOLINTEND(bugprone-macro-parentheses)
#undef KESTROVA_WV2_BOOL_PROPERTY

KESTROVA_WV2_SLOT(ICoreWebView2Settings, get_IsScriptEnabled, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled, 3 + 8);
KESTROVA_WV2_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 3 + 9);
KESTROVA_WV2_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 3 + 17);
static_assert(sizeof(ICoreWebView2SettingsVtbl) == (3 + 18) * sizeof(void*));

KESTROVA_WV2_SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 3 + 16);
KESTROVA_WV2_SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 3 + 17);
KESTROVA_WV2_SLOT(ICoreWebView2Controller, get_IsVisible, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3 + 0);
KESTROVA_WV2_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 3 + 1);
KESTROVA_WV2_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 3 + 3);
KESTROVA_WV2_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 3 + 5);
KESTROVA_WV2_SLOT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 3);
static_assert(sizeof(PhysicalKeyStatus) == 24 && offsetof(PhysicalKeyStatus, WasKeyDown) == 16);

}  // namespace shell::wv2
