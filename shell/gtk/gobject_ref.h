// Owning handles for GLib/GObject resources, so that no early return leaks a reference.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace shell::gtk {

// One strong reference to a GObject (or a subclass). Adopts the reference it is given.
template <class T>
class GRef {
 public:
  GRef() = default;
  explicit GRef(T* adopted) : ptr_(adopted) {}
  GRef(const GRef& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) g_object_ref(ptr_);
  }
  GRef(GRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GRef() {
    if (ptr_ != nullptr) g_object_unref(ptr_);
  }

  // Takes an additional reference to a borrowed (or floating) object.
  static GRef ref_sink(T* borrowed) {
    if (borrowed != nullptr) g_object_ref_sink(borrowed);
    return GRef(borrowed);
  }

  T* get() const { return ptr_; }
  T* release() { return std::exchange(ptr_, nullptr); }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// For out-parameters of GLib calls: `GErrorOut err; call(..., err.out()); if (err) ...`.
class GErrorOut {
 public:
  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  const char* message() const { return raw_ != nullptr ? raw_->message : ""; }
  ~GErrorOut() {
    if (raw_ != nullptr) g_error_free(raw_);
  }
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;

 private:
  GError* raw_ = nullptr;
};

}  // namespace shell::gtk
