#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/windows/webview2_abi.hpp"
#include "webview2_runtime/rules.hpp"

// The stand-in's COM objects: one reference count per object, any number of
// interface faces (a vtable pointer followed by the owner), each call and
// each AddRef/Release checked against the environment's thread. Every
// object is counted per environment until it is destroyed, so a release
// check can name what is still held.
//   class Settings : public ComObject { ... face_{&kVtbl, this} ... };
namespace webview2_standin {

// An interface pointer as the client sees it: the vtable first.
template <class Owner>
struct Face {
  const void* lpVtbl;
  Owner* owner;
};

template <class Owner, class Interface>
Owner* owner_of(Interface* face) {
  return reinterpret_cast<Face<Owner>*>(face)->owner;
}

class ComObject {
 public:
  ComObject(std::string_view kind, std::uint64_t family, DWORD thread);
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject();

  ULONG add_ref();
  ULONG release();
  HRESULT query(REFIID iid, void** out);
  // The face answering `iid`, or null.
  virtual void* face_for(REFIID iid) = 0;

  std::uint64_t family() const { return family_; }
  DWORD thread() const { return thread_; }
  const std::string& kind() const { return kind_; }
  // A call of `method` on this object: checked against the thread.
  void called(std::string_view method) const;

 private:
  std::string kind_;
  std::uint64_t family_;
  DWORD thread_;
  std::atomic<ULONG> refs_{1};
};

// The objects of `family` still alive, as "Kind xN, ..."; empty when none.
std::string live_objects(std::uint64_t family);
// How many objects of every environment are alive.
long live_object_count();

// The three IUnknown slots of any face owned by a ComObject.
template <class Interface>
struct UnknownThunks {
  static ComObject* of(Interface* face) { return reinterpret_cast<Face<ComObject>*>(face)->owner; }
  static HRESULT STDMETHODCALLTYPE query_interface(Interface* face, REFIID iid, void** out) {
    return of(face)->query(iid, out);
  }
  static ULONG STDMETHODCALLTYPE add_ref(Interface* face) { return of(face)->add_ref(); }
  static ULONG STDMETHODCALLTYPE release(Interface* face) { return of(face)->release(); }
};

}  // namespace webview2_standin

// A slot the stand-in leaves out: calling it breaks the rule naming it.
#define STANDIN_UNIMPLEMENTED(name) STANDIN_UNIMPLEMENTED_AS(::platform::webview2::Unused, name)
#define STANDIN_UNIMPLEMENTED_AS(Type, name)                                                                    \
  reinterpret_cast<Type>(reinterpret_cast<void (*)()>(static_cast<HRESULT (*)()>([]() -> HRESULT {              \
    ::webview2_standin::rules::broken(::webview2_standin::rules::kImplementedRule, name " is not implemented"); \
    return E_NOTIMPL;                                                                                           \
  })))
