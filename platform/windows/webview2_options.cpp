/*
 * Implements by hand the COM objects through which the runtime reads its environment options and
 * custom scheme registrations. Each object embeds a small struct per interface, made of a vtable
 * pointer and a pointer back to the object; the static functions in the vtables use the latter to
 * reach the object's fields. Objects start with one reference, which the factory functions at the
 * end hand to the returned smart pointer, and delete themselves when the count reaches zero.
 * Strings and arrays handed out are CoTaskMemAlloc copies that the caller owns, while setters keep
 * their own copies or references.
 */
#include "platform/windows/webview2_options.hpp"

#include <atomic>
#include <vector>

namespace platform::webview2 {
namespace {

// An interface struct followed by its object: the runtime's pointer is the
// face's, and the face finds its object behind it.
template <class Interface, class Object>
struct Face {
  // Must stay the first member: `of` casts the interface pointer straight to the whole struct,
  // which works only while both share one address.
  Interface face{};
  Object* owner = nullptr;
  static Object* of(Interface* face) { return reinterpret_cast<Face*>(face)->owner; }
};

// On success the caller owns the copy and frees it with CoTaskMemFree. A null copy is taken to
// mean that memory ran out.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = task_copy(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT bool_out(bool value, BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

// The reference count and QueryInterface shared by both objects below.
template <class Self>
class Counted {
 public:
  ULONG retain() { return ++refs_; }
  ULONG drop() {
    // The result is kept in a local because `refs_` no longer exists after the delete. The
    // decrement is atomic, so just one of several releasing threads sees zero.
    ULONG left = --refs_;
    // The cast to the concrete type makes the right destructor run although the base has no
    // virtual one.
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  // Starts at one, the creator's own reference, so a new object must be adopted and not retained
  // again.
  std::atomic<ULONG> refs_{1};
};

class SchemeRegistration final : public Counted<SchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)), origin_(scheme_ + L"://localhost") {
    face_.face.lpVtbl = &kVtbl;
    face_.owner = this;
  }
  ICoreWebView2CustomSchemeRegistration* face() { return &face_.face; }

 private:
  using Self = ICoreWebView2CustomSchemeRegistration;
  static SchemeRegistration* of(Self* face) { return Face<Self, SchemeRegistration>::of(face); }

  // A successful query hands out a new reference, which the caller must release. For an unknown
  // interface `*out` stays null and the count is unchanged.
  static HRESULT STDMETHODCALLTYPE query_interface(Self* face, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!::IsEqualGUID(iid, IID_IUnknown) && !::IsEqualGUID(iid, kIidCustomSchemeRegistration)) return E_NOINTERFACE;
    *out = face;
    of(face)->retain();
    return S_OK;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Self* face) { return of(face)->retain(); }
  static ULONG STDMETHODCALLTYPE release(Self* face) { return of(face)->drop(); }
  static HRESULT STDMETHODCALLTYPE get_scheme_name(Self* face, LPWSTR* out) { return copy_out(of(face)->scheme_, out); }
  static HRESULT STDMETHODCALLTYPE get_treat_as_secure(Self* face, BOOL* out) {
    return bool_out(of(face)->secure_, out);
  }
  static HRESULT STDMETHODCALLTYPE put_treat_as_secure(Self* face, BOOL value) {
    of(face)->secure_ = value != FALSE;
    return S_OK;
  }
  // A CoTaskMemAlloc array of CoTaskMemAlloc strings, which the caller frees.
  static HRESULT STDMETHODCALLTYPE get_allowed_origins(Self* face, UINT32* count, LPWSTR** origins) {
    if (!count || !origins) return E_POINTER;
    const std::vector<std::wstring>& allowed = of(face)->allowed_;
    *count = 0;
    *origins = nullptr;
    // An empty list is a success with a count of zero and a null array, so the caller has nothing
    // to free.
    if (allowed.empty()) return S_OK;
    auto* array = static_cast<LPWSTR*>(::CoTaskMemAlloc(allowed.size() * sizeof(LPWSTR)));
    if (!array) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
      array[i] = task_copy(allowed[i]);
      if (array[i]) continue;
      // If the copy at index 2 fails, strings 0 and 1 are freed and then the array. The outputs
      // still hold zero and null, so the caller never sees a half-filled list.
      for (std::size_t j = 0; j < i; ++j) ::CoTaskMemFree(array[j]);
      ::CoTaskMemFree(array);
      return E_OUTOFMEMORY;
    }
    *count = static_cast<UINT32>(allowed.size());
    *origins = array;
    return S_OK;
  }
  // Replaces the whole list, including the scheme's own origin that the constructor put there; a
  // count of zero leaves it empty. A null entry becomes an empty string.
  static HRESULT STDMETHODCALLTYPE set_allowed_origins(Self* face, UINT32 count, LPCWSTR* origins) {
    if (count > 0 && !origins) return E_POINTER;
    std::vector<std::wstring> allowed;
    for (UINT32 i = 0; i < count; ++i) allowed.emplace_back(origins[i] ? origins[i] : L"");
    of(face)->allowed_ = std::move(allowed);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_has_authority(Self* face, BOOL* out) {
    return bool_out(of(face)->authority_, out);
  }
  static HRESULT STDMETHODCALLTYPE put_has_authority(Self* face, BOOL value) {
    of(face)->authority_ = value != FALSE;
    return S_OK;
  }

  // The runtime calls by slot, so the order must match the interface's vtable declaration, with
  // the three IUnknown functions first.
  static constexpr ICoreWebView2CustomSchemeRegistrationVtbl kVtbl{{&query_interface, &add_ref, &release},
                                                                   &get_scheme_name,
                                                                   &get_treat_as_secure,
                                                                   &put_treat_as_secure,
                                                                   &get_allowed_origins,
                                                                   &set_allowed_origins,
                                                                   &get_has_authority,
                                                                   &put_has_authority};

  Face<Self, SchemeRegistration> face_;
  std::wstring scheme_;
  std::wstring origin_;
  bool secure_ = true;
  bool authority_ = true;
  // Initialised from `origin_` and therefore has to be declared after it.
  std::vector<std::wstring> allowed_{origin_};
};

class EnvironmentOptions final : public Counted<EnvironmentOptions> {
 public:
  // Both faces point back to this one object, so a reference taken through either counts on the
  // same counter. With an empty scheme no registration is made and `get_schemes` reports none.
  explicit EnvironmentOptions(EnvironmentSettings settings) : settings_(std::move(settings)) {
    options_.face.lpVtbl = &kOptionsVtbl;
    options_.owner = this;
    schemes_face_.face.lpVtbl = &kSchemesVtbl;
    schemes_face_.owner = this;
    if (!settings_.scheme.empty()) {
      auto* registration = new SchemeRegistration(settings_.scheme);
      // The reference handed to `adopt` is the one the registration was created with, so no extra
      // retain belongs here.
      schemes_.push_back(Com<ICoreWebView2CustomSchemeRegistration>::adopt(registration->face()));
    }
  }
  ICoreWebView2EnvironmentOptions* face() { return &options_.face; }

 private:
  using Options = ICoreWebView2EnvironmentOptions;
  using Schemes = ICoreWebView2EnvironmentOptions4;
  static EnvironmentOptions* of(Options* face) { return Face<Options, EnvironmentOptions>::of(face); }
  static EnvironmentOptions* of(Schemes* face) { return Face<Schemes, EnvironmentOptions>::of(face); }

  // Serves both faces. IUnknown yields the `options_` face whichever face was asked, because COM
  // compares IUnknown pointers to tell whether two interfaces belong to the same object.
  HRESULT query(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (::IsEqualGUID(iid, IID_IUnknown) || ::IsEqualGUID(iid, kIidEnvironmentOptions)) {
      *out = &options_.face;
    } else if (::IsEqualGUID(iid, kIidEnvironmentOptions4)) {
      *out = &schemes_face_.face;
    } else {
      return E_NOINTERFACE;
    }
    retain();
    return S_OK;
  }

  // The template parameter `Face` hides the struct of that name here. The pointer's type picks the
  // matching `of` overload, which matters because the two faces lie at different offsets in the
  // object.
  template <class Face>
  static HRESULT STDMETHODCALLTYPE query_interface(Face* face, REFIID iid, void** out) {
    return of(face)->query(iid, out);
  }
  template <class Face>
  static ULONG STDMETHODCALLTYPE add_ref(Face* face) {
    return of(face)->retain();
  }
  template <class Face>
  static ULONG STDMETHODCALLTYPE release(Face* face) {
    return of(face)->drop();
  }
  // The field is a template argument and not a runtime one, since a vtable slot takes a plain
  // function with a fixed signature. Each field thus gets its own getter and setter.
  template <std::wstring EnvironmentSettings::*Field>
  static HRESULT STDMETHODCALLTYPE get_text(Options* face, LPWSTR* out) {
    return copy_out(of(face)->settings_.*Field, out);
  }
  template <std::wstring EnvironmentSettings::*Field>
  static HRESULT STDMETHODCALLTYPE put_text(Options* face, LPCWSTR value) {
    // A null value clears the setting to an empty string.
    of(face)->settings_.*Field = value ? value : L"";
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_single_sign_on(Options* face, BOOL* out) {
    return bool_out(of(face)->single_sign_on_, out);
  }
  static HRESULT STDMETHODCALLTYPE put_single_sign_on(Options* face, BOOL value) {
    of(face)->single_sign_on_ = value != FALSE;
    return S_OK;
  }
  // `count` pointers, each with a reference of its own, in CoTaskMemAlloc
  // memory; none at all when there are none.
  static HRESULT STDMETHODCALLTYPE get_schemes(Schemes* face, UINT32* count,
                                               ICoreWebView2CustomSchemeRegistration*** out) {
    if (!count || !out) return E_POINTER;
    const auto& schemes = of(face)->schemes_;
    *count = 0;
    *out = nullptr;
    if (schemes.empty()) return S_OK;
    auto* array = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(schemes.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!array) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes.size(); ++i) {
      array[i] = schemes[i].get();
      // The caller releases each pointer it receives, so each needs a reference besides the one
      // `schemes_` holds.
      as_unknown(array[i])->AddRef();
    }
    *count = static_cast<UINT32>(schemes.size());
    *out = array;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE set_schemes(Schemes* face, UINT32 count,
                                               ICoreWebView2CustomSchemeRegistration** registrations) {
    if (count > 0 && !registrations) return E_POINTER;
    std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemes;
    for (UINT32 i = 0; i < count; ++i)
      schemes.push_back(Com<ICoreWebView2CustomSchemeRegistration>::share(registrations[i]));
    // The new list is complete before the old one is let go, so registrations found in both keep a
    // holder throughout.
    of(face)->schemes_ = std::move(schemes);
    return S_OK;
  }

  // Slot order is the interface's: getter then setter for arguments, language, target version and
  // single sign-on. Swapping two text entries would still compile, as their signatures are the
  // same.
  static constexpr ICoreWebView2EnvironmentOptionsVtbl kOptionsVtbl{
      {&query_interface<Options>, &add_ref<Options>, &release<Options>},
      &get_text<&EnvironmentSettings::browser_arguments>,
      &put_text<&EnvironmentSettings::browser_arguments>,
      &get_text<&EnvironmentSettings::language>,
      &put_text<&EnvironmentSettings::language>,
      &get_text<&EnvironmentSettings::target_version>,
      &put_text<&EnvironmentSettings::target_version>,
      &get_single_sign_on,
      &put_single_sign_on};
  static constexpr ICoreWebView2EnvironmentOptions4Vtbl kSchemesVtbl{
      {&query_interface<Schemes>, &add_ref<Schemes>, &release<Schemes>}, &get_schemes, &set_schemes};

  Face<Options, EnvironmentOptions> options_;
  Face<Schemes, EnvironmentOptions> schemes_face_;
  EnvironmentSettings settings_;
  bool single_sign_on_ = false;
  // Declared last and so destroyed first, releasing the registrations; one the runtime still holds
  // lives on by its own count.
  std::vector<Com<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

Com<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentSettings settings) {
  // Settings are moved in, so later changes go through the interface's setters.
  auto* options = new EnvironmentOptions(std::move(settings));
  return Com<ICoreWebView2EnvironmentOptions>::adopt(options->face());
}

Com<ICoreWebView2CustomSchemeRegistration> make_scheme_registration(std::wstring scheme) {
  auto* registration = new SchemeRegistration(std::move(scheme));
  return Com<ICoreWebView2CustomSchemeRegistration>::adopt(registration->face());
}

}  // namespace platform::webview2
