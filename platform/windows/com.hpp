#pragma once

#include <windows.h>

#include <objbase.h>

namespace platform::windows_impl {

// The apartment a call needs: the shell's verbs want a single-threaded one
// without OLE 1 DDE, as ShellExecuteExW's documentation asks.
enum class Apartment { Multithreaded, Shell };

// COM for the calling thread for the length of one call; a thread already
// in an apartment of the other kind keeps it.
class ComScope {
 public:
  explicit ComScope(Apartment apartment = Apartment::Multithreaded)
      : result_(::CoInitializeEx(nullptr, apartment == Apartment::Shell
                                              ? COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE
                                              : COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// One reference to a COM object, released at the end of its scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace platform::windows_impl
