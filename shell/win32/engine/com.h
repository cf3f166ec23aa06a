// Ownership of the C-layout COM interfaces of webview2_abi.h, and handler objects of our own that
// the runtime calls back (reference-counted for real: the runtime keeps and releases them).
#pragma once

#include <windows.h>

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace shell::win32 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* p) {
    ComPtr out;
    out.p_ = p;
    return out;
  }
  // Adds a reference of its own (for borrowed pointers, e.g. a callback argument).
  static ComPtr retain(T* p) {
    if (p != nullptr) p->lpVtbl->AddRef(p);
    return adopt(p);
  }

  void reset(T* p = nullptr) {
    if (p_ != nullptr) p_->lpVtbl->Release(p_);
    p_ = p;
  }
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> out;
    if (p_ != nullptr) p_->lpVtbl->QueryInterface(p_, iid, out.put_void());
    return out;
  }

 private:
  T* p_ = nullptr;
};

namespace detail {

template <class Fn>
struct InvokeSignature;
template <class Self, class... Args>
struct InvokeSignature<HRESULT(STDMETHODCALLTYPE*)(Self*, Args...)> {
  using Function = std::function<HRESULT(Args...)>;
};

// The COM object: the interface (its table pointer) first, so a pointer to it is a pointer to
// the whole object; standard layout keeps that conversion well defined.
template <class Iface, const IID& Iid>
struct Handler {
  using Vtbl = std::remove_cvref_t<decltype(*std::declval<Iface&>().lpVtbl)>;
  using Function = typename InvokeSignature<decltype(Vtbl::Invoke)>::Function;

  Iface iface;
  std::atomic<ULONG> refs;
  Function* function;

  static Handler* from(Iface* self) { return reinterpret_cast<Handler*>(self); }

  static HRESULT STDMETHODCALLTYPE query_interface(Iface* self, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      add_ref(self);
      *object = self;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Iface* self) { return ++from(self)->refs; }
  static ULONG STDMETHODCALLTYPE release(Iface* self) {
    Handler* handler = from(self);
    const ULONG left = --handler->refs;
    if (left == 0) {
      delete handler->function;
      delete handler;
    }
    return left;
  }
  template <class... Args>
  static HRESULT STDMETHODCALLTYPE invoke(Iface* self, Args... args) {
    // Nothing may be thrown into the runtime.
    try {
      return (*from(self)->function)(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

  template <class Fn>
  struct InvokeOf;
  template <class Self, class... Args>
  struct InvokeOf<HRESULT(STDMETHODCALLTYPE*)(Self*, Args...)> {
    static constexpr auto value = &invoke<Args...>;
  };

  static constexpr Vtbl table{&query_interface, &add_ref, &release,
                              InvokeOf<decltype(Vtbl::Invoke)>::value};
};

}  // namespace detail

// A handler object whose Invoke calls fn; the returned pointer owns the first reference.
template <class Iface, const IID& Iid, class Fn>
ComPtr<Iface> make_handler(Fn fn) {
  using H = detail::Handler<Iface, Iid>;
  static_assert(std::is_standard_layout_v<H>);
  auto* handler = new H{{&H::table}, {1}, new typename H::Function(std::move(fn))};
  return ComPtr<Iface>::adopt(&handler->iface);
}

}  // namespace shell::win32
