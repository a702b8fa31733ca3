#include "webview2_runtime/args.hpp"

#include <boost/json.hpp>

#include "webview2_runtime/iids.hpp"
#include "webview2_runtime/text.hpp"

namespace webview2_standin {
namespace {

using ResponseI = wv::ICoreWebView2WebResourceResponse;

// The client only passes responses on, so its declarations leave this
// interface's slots out.
struct ResponseVtbl {
  wv::UnknownSlots<ResponseI> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Content)(ResponseI*, IStream**);
  HRESULT(STDMETHODCALLTYPE* put_Content)(ResponseI*, IStream*);
  wv::Unused get_Headers;
  HRESULT(STDMETHODCALLTYPE* get_StatusCode)(ResponseI*, int*);
  HRESULT(STDMETHODCALLTYPE* put_StatusCode)(ResponseI*, int);
  HRESULT(STDMETHODCALLTYPE* get_ReasonPhrase)(ResponseI*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_ReasonPhrase)(ResponseI*, LPCWSTR);
};

template <class I>
using Unknown = UnknownThunks<I>;

template <class T, class I>
T* self(I* face) {
  return static_cast<T*>(Unknown<I>::of(face));
}

template <class I>
constexpr wv::UnknownSlots<I> unknown_slots() {
  return {&Unknown<I>::query_interface, &Unknown<I>::add_ref, &Unknown<I>::release};
}

void* own_face(REFIID iid, const GUID& own, void* face) {
  return is(iid, IID_IUnknown) || is(iid, own) ? face : nullptr;
}

}  // namespace

class ResourceArgs::Request final : public ComObject {
 public:
  Request(Owner owner, std::string uri, std::string method)
      : ComObject("ICoreWebView2WebResourceRequest", owner.family, owner.thread),
        uri_(std::move(uri)),
        method_(std::move(method)),
        face_{&vtable(), this} {}
  void* face_for(REFIID iid) override { return own_face(iid, kIidRequest, &face_); }
  wv::ICoreWebView2WebResourceRequest* face() { return reinterpret_cast<wv::ICoreWebView2WebResourceRequest*>(&face_); }

 private:
  using I = wv::ICoreWebView2WebResourceRequest;
  static const wv::ICoreWebView2WebResourceRequestVtbl& vtable() {
    static const wv::ICoreWebView2WebResourceRequestVtbl table{
        unknown_slots<I>(),
        [](I* face, LPWSTR* out) -> HRESULT {
          self<Request>(face)->called("get_Uri");
          return text_out(self<Request>(face)->uri_, out);
        },
        [](I* face, LPCWSTR uri) -> HRESULT {
          self<Request>(face)->called("put_Uri");
          self<Request>(face)->uri_ = utf8(uri);
          return S_OK;
        },
        [](I* face, LPWSTR* out) -> HRESULT {
          self<Request>(face)->called("get_Method");
          return text_out(self<Request>(face)->method_, out);
        },
        [](I* face, LPCWSTR method) -> HRESULT {
          self<Request>(face)->called("put_Method");
          self<Request>(face)->method_ = utf8(method);
          return S_OK;
        },
        STANDIN_UNIMPLEMENTED("ICoreWebView2WebResourceRequest::get_Content"),
        STANDIN_UNIMPLEMENTED("ICoreWebView2WebResourceRequest::put_Content"),
        STANDIN_UNIMPLEMENTED("ICoreWebView2WebResourceRequest::get_Headers"),
    };
    return table;
  }

  std::string uri_;
  std::string method_;
  Face<ComObject> face_;
};

ResponseObject::ResponseObject(Owner owner, IStream* content, int status_code, std::string reason_phrase,
                               std::string header_lines)
    : ComObject("ICoreWebView2WebResourceResponse", owner.family, owner.thread),
      status(status_code),
      reason(std::move(reason_phrase)),
      headers(std::move(header_lines)),
      content_(content) {
  using I = ResponseI;
  static const ResponseVtbl table{
      unknown_slots<I>(),
      [](I* face, IStream** out) -> HRESULT {
        auto* response = self<ResponseObject>(face);
        response->called("get_Content");
        if (!out) return E_POINTER;
        *out = response->content_;
        if (*out) (*out)->AddRef();
        return S_OK;
      },
      [](I* face, IStream* content) -> HRESULT {
        auto* response = self<ResponseObject>(face);
        response->called("put_Content");
        if (content) content->AddRef();
        if (response->content_) response->content_->Release();
        response->content_ = content;
        return S_OK;
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2WebResourceResponse::get_Headers"),
      [](I* face, int* out) -> HRESULT {
        self<ResponseObject>(face)->called("get_StatusCode");
        if (!out) return E_POINTER;
        *out = self<ResponseObject>(face)->status;
        return S_OK;
      },
      [](I* face, int status) -> HRESULT {
        self<ResponseObject>(face)->called("put_StatusCode");
        self<ResponseObject>(face)->status = status;
        return S_OK;
      },
      [](I* face, LPWSTR* out) -> HRESULT {
        self<ResponseObject>(face)->called("get_ReasonPhrase");
        return text_out(self<ResponseObject>(face)->reason, out);
      },
      [](I* face, LPCWSTR reason) -> HRESULT {
        self<ResponseObject>(face)->called("put_ReasonPhrase");
        self<ResponseObject>(face)->reason = utf8(reason);
        return S_OK;
      },
  };
  face_ = {&table, this};
  if (content_) content_->AddRef();
}

ResponseObject::~ResponseObject() {
  if (content_) content_->Release();
}

void* ResponseObject::face_for(REFIID iid) { return own_face(iid, kIidResponse, &face_); }

std::string ResponseObject::body() const {
  std::string body;
  if (!content_) return body;
  LARGE_INTEGER start{};
  content_->Seek(start, STREAM_SEEK_SET, nullptr);
  char chunk[16384];
  for (;;) {
    ULONG read = 0;
    HRESULT result = content_->Read(chunk, sizeof(chunk), &read);
    body.append(chunk, read);
    if (FAILED(result) || read == 0) break;
  }
  return body;
}

namespace {

using ResourceI = wv::ICoreWebView2WebResourceRequestedEventArgs;

}  // namespace

struct ResourceArgsSlots {
  static ResourceArgs* of(ResourceI* face) { return self<ResourceArgs>(face); }
  static const wv::ICoreWebView2WebResourceRequestedEventArgsVtbl& vtable() {
    static const wv::ICoreWebView2WebResourceRequestedEventArgsVtbl table{
        unknown_slots<ResourceI>(),
        [](ResourceI* face, wv::ICoreWebView2WebResourceRequest** out) -> HRESULT {
          of(face)->called("get_Request");
          if (!out) return E_POINTER;
          of(face)->request_->add_ref();
          *out = of(face)->request_->face();
          return S_OK;
        },
        [](ResourceI* face, wv::ICoreWebView2WebResourceResponse** out) -> HRESULT {
          of(face)->called("get_Response");
          if (!out) return E_POINTER;
          *out = nullptr;
          if (ResponseObject* response = of(face)->response_) {
            response->add_ref();
            *out = response->face();
          }
          return S_OK;
        },
        [](ResourceI* face, wv::ICoreWebView2WebResourceResponse* response) -> HRESULT {
          ResourceArgs* args = of(face);
          args->called("put_Response");
          auto* given = response
                            ? static_cast<ResponseObject*>(Unknown<wv::ICoreWebView2WebResourceResponse>::of(response))
                            : nullptr;
          if (given) given->add_ref();
          if (args->response_) args->response_->release();
          args->response_ = given;
          return S_OK;
        },
        STANDIN_UNIMPLEMENTED("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral"),
        [](ResourceI* face, wv::WebResourceContext* out) -> HRESULT {
          of(face)->called("get_ResourceContext");
          if (!out) return E_POINTER;
          *out = of(face)->context_;
          return S_OK;
        },
    };
    return table;
  }
};

ResourceArgs::ResourceArgs(Owner owner, std::string uri, std::string method, wv::WebResourceContext context)
    : ComObject("ICoreWebView2WebResourceRequestedEventArgs", owner.family, owner.thread),
      request_(new Request(owner, std::move(uri), std::move(method))),
      context_(context),
      face_{&ResourceArgsSlots::vtable(), this} {}

ResourceArgs::~ResourceArgs() {
  request_->release();
  if (response_) response_->release();
}

void* ResourceArgs::face_for(REFIID iid) { return own_face(iid, kIidResourceArgs, &face_); }

MessageArgs::MessageArgs(Owner owner, std::string from, std::string message)
    : ComObject("ICoreWebView2WebMessageReceivedEventArgs", owner.family, owner.thread),
      source(std::move(from)),
      json(std::move(message)) {
  using I = wv::ICoreWebView2WebMessageReceivedEventArgs;
  static const wv::ICoreWebView2WebMessageReceivedEventArgsVtbl table{
      unknown_slots<I>(),
      [](I* face, LPWSTR* out) -> HRESULT {
        self<MessageArgs>(face)->called("get_Source");
        return text_out(self<MessageArgs>(face)->source, out);
      },
      [](I* face, LPWSTR* out) -> HRESULT {
        self<MessageArgs>(face)->called("get_WebMessageAsJson");
        return text_out(self<MessageArgs>(face)->json, out);
      },
      [](I* face, LPWSTR* out) -> HRESULT {
        self<MessageArgs>(face)->called("TryGetWebMessageAsString");
        if (!out) return E_POINTER;
        *out = nullptr;
        boost::system::error_code failed;
        boost::json::value value = boost::json::parse(self<MessageArgs>(face)->json, failed);
        // Only a message that is a string has a string form.
        if (failed || !value.is_string()) return E_INVALIDARG;
        return text_out(std::string(value.as_string()), out);
      },
  };
  face_ = {&table, this};
}

void* MessageArgs::face_for(REFIID iid) { return own_face(iid, kIidMessageArgs, &face_); }

StartingArgs::StartingArgs(Owner owner, std::string address, bool was_redirected, std::uint64_t navigation)
    : ComObject("ICoreWebView2NavigationStartingEventArgs", owner.family, owner.thread),
      uri(std::move(address)),
      redirected(was_redirected),
      id(navigation) {
  using I = wv::ICoreWebView2NavigationStartingEventArgs;
  static const wv::ICoreWebView2NavigationStartingEventArgsVtbl table{
      unknown_slots<I>(),
      [](I* face, LPWSTR* out) -> HRESULT {
        self<StartingArgs>(face)->called("get_Uri");
        return text_out(self<StartingArgs>(face)->uri, out);
      },
      [](I* face, BOOL* out) -> HRESULT {
        self<StartingArgs>(face)->called("get_IsUserInitiated");
        return bool_out(false, out);
      },
      [](I* face, BOOL* out) -> HRESULT {
        self<StartingArgs>(face)->called("get_IsRedirected");
        return bool_out(self<StartingArgs>(face)->redirected, out);
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2NavigationStartingEventArgs::get_RequestHeaders"),
      [](I* face, BOOL* out) -> HRESULT {
        self<StartingArgs>(face)->called("get_Cancel");
        return bool_out(self<StartingArgs>(face)->cancel, out);
      },
      [](I* face, BOOL cancel) -> HRESULT {
        self<StartingArgs>(face)->called("put_Cancel");
        self<StartingArgs>(face)->cancel = cancel != FALSE;
        return S_OK;
      },
      [](I* face, UINT64* out) -> HRESULT {
        self<StartingArgs>(face)->called("get_NavigationId");
        if (!out) return E_POINTER;
        *out = self<StartingArgs>(face)->id;
        return S_OK;
      },
  };
  face_ = {&table, this};
}

void* StartingArgs::face_for(REFIID iid) { return own_face(iid, kIidStartingArgs, &face_); }

CompletedArgs::CompletedArgs(Owner owner, bool succeeded, wv::WebErrorStatus error, std::uint64_t navigation)
    : ComObject("ICoreWebView2NavigationCompletedEventArgs", owner.family, owner.thread),
      success(succeeded),
      status(error),
      id(navigation) {
  using I = wv::ICoreWebView2NavigationCompletedEventArgs;
  static const wv::ICoreWebView2NavigationCompletedEventArgsVtbl table{
      unknown_slots<I>(),
      [](I* face, BOOL* out) -> HRESULT {
        self<CompletedArgs>(face)->called("get_IsSuccess");
        return bool_out(self<CompletedArgs>(face)->success, out);
      },
      [](I* face, wv::WebErrorStatus* out) -> HRESULT {
        self<CompletedArgs>(face)->called("get_WebErrorStatus");
        if (!out) return E_POINTER;
        *out = self<CompletedArgs>(face)->status;
        return S_OK;
      },
      [](I* face, UINT64* out) -> HRESULT {
        self<CompletedArgs>(face)->called("get_NavigationId");
        if (!out) return E_POINTER;
        *out = self<CompletedArgs>(face)->id;
        return S_OK;
      },
  };
  face_ = {&table, this};
}

void* CompletedArgs::face_for(REFIID iid) { return own_face(iid, kIidCompletedArgs, &face_); }

NewWindowArgs::NewWindowArgs(Owner owner, std::string address, bool by_user)
    : ComObject("ICoreWebView2NewWindowRequestedEventArgs", owner.family, owner.thread),
      uri(std::move(address)),
      user_initiated(by_user) {
  using I = wv::ICoreWebView2NewWindowRequestedEventArgs;
  static const wv::ICoreWebView2NewWindowRequestedEventArgsVtbl table{
      unknown_slots<I>(),
      [](I* face, LPWSTR* out) -> HRESULT {
        self<NewWindowArgs>(face)->called("get_Uri");
        return text_out(self<NewWindowArgs>(face)->uri, out);
      },
      STANDIN_UNIMPLEMENTED_AS(decltype(table.put_NewWindow),
                               "ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow"),
      STANDIN_UNIMPLEMENTED_AS(decltype(table.get_NewWindow),
                               "ICoreWebView2NewWindowRequestedEventArgs::get_NewWindow"),
      [](I* face, BOOL handled) -> HRESULT {
        self<NewWindowArgs>(face)->called("put_Handled");
        self<NewWindowArgs>(face)->handled = handled != FALSE;
        return S_OK;
      },
      [](I* face, BOOL* out) -> HRESULT {
        self<NewWindowArgs>(face)->called("get_Handled");
        return bool_out(self<NewWindowArgs>(face)->handled, out);
      },
      [](I* face, BOOL* out) -> HRESULT {
        self<NewWindowArgs>(face)->called("get_IsUserInitiated");
        return bool_out(self<NewWindowArgs>(face)->user_initiated, out);
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2NewWindowRequestedEventArgs::GetDeferral"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures"),
  };
  face_ = {&table, this};
}

void* NewWindowArgs::face_for(REFIID iid) { return own_face(iid, kIidNewWindowArgs, &face_); }

PermissionArgs::PermissionArgs(Owner owner, std::string address, std::int32_t permission, bool by_user)
    : ComObject("ICoreWebView2PermissionRequestedEventArgs", owner.family, owner.thread),
      uri(std::move(address)),
      kind(permission),
      user_initiated(by_user) {
  using I = wv::ICoreWebView2PermissionRequestedEventArgs;
  static const wv::ICoreWebView2PermissionRequestedEventArgsVtbl table{
      unknown_slots<I>(),
      [](I* face, LPWSTR* out) -> HRESULT {
        self<PermissionArgs>(face)->called("get_Uri");
        return text_out(self<PermissionArgs>(face)->uri, out);
      },
      reinterpret_cast<wv::Unused>(
          static_cast<HRESULT (*)(I*, std::int32_t*)>([](I* face, std::int32_t* out) -> HRESULT {
            self<PermissionArgs>(face)->called("get_PermissionKind");
            if (!out) return E_POINTER;
            *out = self<PermissionArgs>(face)->kind;
            return S_OK;
          })),
      [](I* face, BOOL* out) -> HRESULT {
        self<PermissionArgs>(face)->called("get_IsUserInitiated");
        return bool_out(self<PermissionArgs>(face)->user_initiated, out);
      },
      [](I* face, wv::PermissionState* out) -> HRESULT {
        self<PermissionArgs>(face)->called("get_State");
        if (!out) return E_POINTER;
        *out = self<PermissionArgs>(face)->state;
        return S_OK;
      },
      [](I* face, wv::PermissionState state) -> HRESULT {
        self<PermissionArgs>(face)->called("put_State");
        self<PermissionArgs>(face)->state = state;
        return S_OK;
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2PermissionRequestedEventArgs::GetDeferral"),
  };
  face_ = {&table, this};
}

void* PermissionArgs::face_for(REFIID iid) { return own_face(iid, kIidPermissionArgs, &face_); }

FailedArgs::FailedArgs(Owner owner, wv::ProcessFailedKind failed)
    : ComObject("ICoreWebView2ProcessFailedEventArgs", owner.family, owner.thread), kind(failed) {
  using I = wv::ICoreWebView2ProcessFailedEventArgs;
  static const wv::ICoreWebView2ProcessFailedEventArgsVtbl table{
      unknown_slots<I>(),
      [](I* face, wv::ProcessFailedKind* out) -> HRESULT {
        self<FailedArgs>(face)->called("get_ProcessFailedKind");
        if (!out) return E_POINTER;
        *out = self<FailedArgs>(face)->kind;
        return S_OK;
      },
  };
  face_ = {&table, this};
}

void* FailedArgs::face_for(REFIID iid) { return own_face(iid, kIidFailedArgs, &face_); }

}  // namespace webview2_standin
