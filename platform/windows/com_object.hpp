#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "platform/windows/webview2_abi.hpp"

// Owning pointers to the runtime's objects and the handler objects we hand
// it, over the C vtables of webview2_abi.hpp.
//   auto done = Callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
//       kIidExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
namespace platform::webview2 {

inline IUnknown* as_unknown(void* object) { return static_cast<IUnknown*>(object); }

// One reference to a COM object; released on destruction.
template <class T>
class Com {
 public:
  Com() = default;
  // Takes over a reference the caller owns.
  static Com adopt(T* object) {
    Com com;
    com.object_ = object;
    return com;
  }
  // Adds a reference of its own.
  static Com share(T* object) {
    if (object) as_unknown(object)->AddRef();
    return adopt(object);
  }
  Com(const Com& other) : object_(other.object_) {
    if (object_) as_unknown(object_)->AddRef();
  }
  Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Com() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // The out-parameter of a call that hands us a reference.
  T** put() {
    reset();
    return &object_;
  }
  void reset() {
    if (object_) as_unknown(std::exchange(object_, nullptr))->Release();
  }
  // Another interface of the same object, or empty.
  template <class U>
  Com<U> query(const GUID& iid) const {
    Com<U> other;
    if (object_) as_unknown(object_)->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* object_ = nullptr;
};

// A string the runtime handed out, freed with CoTaskMemFree.
class TaskString {
 public:
  TaskString() = default;
  TaskString(const TaskString&) = delete;
  TaskString& operator=(const TaskString&) = delete;
  ~TaskString() { ::CoTaskMemFree(text_); }
  LPWSTR* put() {
    ::CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  std::wstring str() const { return text_ ? std::wstring(text_) : std::wstring(); }

 private:
  LPWSTR text_ = nullptr;
};

// A CoTaskMemAlloc copy, as getters of host-implemented objects return.
inline LPWSTR task_copy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

// A handler object: answers QueryInterface for IUnknown and its own id,
// counts its references and hands Invoke to `body`. The interface struct
// comes first, so the runtime's pointer is the object's.
template <class Interface, class... Args>
class Callback {
 public:
  using Body = std::function<HRESULT(Args...)>;

  // A new object holding one reference, which the caller owns.
  static Com<Interface> make(const GUID& iid, Body body) {
    auto* callback = new Callback(iid, std::move(body));
    return Com<Interface>::adopt(&callback->face_);
  }

 private:
  using Vtbl = HandlerVtbl<Interface, Args...>;

  Callback(const GUID& iid, Body body) : iid_(iid), body_(std::move(body)) { face_.lpVtbl = &kVtbl; }

  static Callback* self(Interface* face) { return reinterpret_cast<Callback*>(face); }

  static HRESULT STDMETHODCALLTYPE query_interface(Interface* face, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (::IsEqualGUID(iid, IID_IUnknown) || ::IsEqualGUID(iid, self(face)->iid_)) {
      *out = face;
      add_ref(face);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Interface* face) { return ++self(face)->refs_; }
  static ULONG STDMETHODCALLTYPE release(Interface* face) {
    ULONG left = --self(face)->refs_;
    if (left == 0) delete self(face);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(Interface* face, Args... args) {
    Callback* callback = self(face);
    if (!callback->body_) return S_OK;
    return callback->body_(args...);
  }

  static constexpr Vtbl kVtbl{{&query_interface, &add_ref, &release}, &invoke};

  Interface face_{};  // first: the runtime's pointer is this object's
  std::atomic<ULONG> refs_{1};
  GUID iid_;
  Body body_;
};

}  // namespace platform::webview2
