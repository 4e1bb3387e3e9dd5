// One owner for every kind of handle: move-only, closed exactly once.
// `Traits` supplies the handle type, `invalid()` and `isValid(h)`, and
// `close(h)`; the Win32 traits (base/win_handles.h) keep the last error
// across the close, so that a caller can still report why something failed.
#pragma once
#include <utility>

template <typename Traits>
class OwnedHandle {
 public:
  using Handle = typename Traits::Handle;

  OwnedHandle() noexcept : handle_(Traits::invalid()) {}
  explicit OwnedHandle(Handle handle) noexcept : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Handle get() const noexcept { return handle_; }
  bool valid() const noexcept { return Traits::isValid(handle_); }
  explicit operator bool() const noexcept { return valid(); }
  // Gives the handle up without closing it.
  Handle release() noexcept { return std::exchange(handle_, Traits::invalid()); }
  // Closes the current handle (when valid) and takes `handle`.
  void reset(Handle handle = Traits::invalid()) noexcept {
    Handle old = std::exchange(handle_, handle);
    if (Traits::isValid(old)) Traits::close(old);
  }
  // For functions that return a handle through a pointer: closes the current one first.
  Handle* put() noexcept {
    reset();
    return &handle_;
  }

 private:
  Handle handle_;
};
