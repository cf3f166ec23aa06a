// The macros that spell out the WebView2 interfaces in their C layout (webview2_abi*.h): a
// vtable's IUnknown slots, an interface's struct, a handler (IUnknown and one Invoke), and the
// static_assert that pins a method to its vtable slot.
#pragma once

// The macros take type names, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KESTROVA_WV2_IUNKNOWN(T)                                                    \
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(T * self, REFIID riid, void** object); \
  ULONG(STDMETHODCALLTYPE* AddRef)(T * self);                                       \
  ULONG(STDMETHODCALLTYPE* Release)(T * self)

#define KESTROVA_WV2_INTERFACE(T) \
  struct T##Vtbl;                 \
  struct T {                      \
    const T##Vtbl* lpVtbl;        \
  }

#define KESTROVA_WV2_HANDLER(T, ...)                           \
  struct T##Vtbl {                                             \
    KESTROVA_WV2_IUNKNOWN(T);                                  \
    HRESULT(STDMETHODCALLTYPE* Invoke)(T * self, __VA_ARGS__); \
  }
// NOLINTEND(bugprone-macro-parentheses)

#define KESTROVA_WV2_SLOT(Iface, Method, index)                           \
  static_assert(offsetof(Iface##Vtbl, Method) == (index) * sizeof(void*), \
                #Iface "::" #Method " must sit at vtable index " #index)
