#pragma once

#include <windows.h>

#include <utility>

namespace platform::windows_impl {

// An owned kernel handle, closed on destruction. Null and
// INVALID_HANDLE_VALUE both mean none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The int form the interfaces carry: Windows keeps handle values within 32
// bits so that they survive exactly this conversion.
inline int handle_int(HANDLE handle) { return static_cast<int>(::HandleToLong(handle)); }
inline HANDLE int_handle(int value) { return ::LongToHandle(value); }

}  // namespace platform::windows_impl
