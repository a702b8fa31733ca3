/*
 * Implements the client's environment, controller, webview and settings objects as hand-filled COM
 * vtables. A call arrives with a face pointer, self() turns it back into the C++ object, and that
 * object leads to the shared Host or Family that does the work. Controller and webview calls pass
 * Host::usable() before their arguments are looked at, except Close, which checks only the thread,
 * as the settings calls do. The environment starts hosts, the controller hands out the webview,
 * and the webview hands out its settings. The order of the slots is the binary contract with the
 * client.
 */
#include "webview2_runtime/objects.hpp"

#include <cstddef>

#include "webview2_runtime/host.hpp"
#include "webview2_runtime/iids.hpp"
#include "webview2_runtime/text.hpp"

namespace webview2_standin {
namespace {

// COM requires these three slots at the start of every interface. The template types them for
// interface I, so one set of thunks serves each of the tables below.
template <class I>
constexpr wv::UnknownSlots<I> unknown_slots() {
  return {&UnknownThunks<I>::query_interface, &UnknownThunks<I>::add_ref, &UnknownThunks<I>::release};
}

// The cast is unchecked. It holds because each vtable is installed only in faces of its own class,
// so a face that reaches a controller slot belongs to a ControllerObject.
template <class T, class I>
T* self(I* face) {
  return static_cast<T*>(UnknownThunks<I>::of(face));
}

// The controller's slots through Controller3, on one vtable: each version
// derives from the one before.
struct ControllerVtbl {
  // Comes first so that the table also reads as a plain ICoreWebView2Controller table from offset
  // zero. A client that knows only the first version finds its slots where it expects them.
  wv::ICoreWebView2ControllerVtbl controller;
  HRESULT(STDMETHODCALLTYPE* get_DefaultBackgroundColor)(wv::ICoreWebView2Controller2*, wv::Color*);
  HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(wv::ICoreWebView2Controller2*, wv::Color);
  HRESULT(STDMETHODCALLTYPE* get_RasterizationScale)(wv::ICoreWebView2Controller3*, double*);
  HRESULT(STDMETHODCALLTYPE* put_RasterizationScale)(wv::ICoreWebView2Controller3*, double);
  // Fills the rest of the third version: two scale slots above and six here, eight in all. The
  // initializer has to supply them in interface order.
  wv::Unused controller3[6];
};
// A COM call goes by slot position, not by name. If a member were added or dropped above, calls
// through the later interfaces would land in the wrong function, so the build stops here instead.
static_assert(offsetof(ControllerVtbl, get_DefaultBackgroundColor) ==
              offsetof(wv::ICoreWebView2Controller2Vtbl, get_DefaultBackgroundColor));
static_assert(offsetof(ControllerVtbl, get_RasterizationScale) ==
              offsetof(wv::ICoreWebView2Controller3Vtbl, get_RasterizationScale));
// Guards the tail, which the offset checks do not reach. With a slot missing at the end, a
// client's call would read past the table.
static_assert(sizeof(ControllerVtbl) == sizeof(wv::ICoreWebView2Controller3Vtbl));

using CI = wv::ICoreWebView2Controller;
using C2 = wv::ICoreWebView2Controller2;
using C3 = wv::ICoreWebView2Controller3;
using WI = wv::ICoreWebView2;
using SI = wv::ICoreWebView2Settings;
using EI = wv::ICoreWebView2Environment;

// A template because the controller's slots receive faces of three interface types. The result of
// the check goes out through usable, and the host is returned even when the check fails, so
// callers must test usable before working with it. For put_Bounds the name passed on is
// ICoreWebView2Controller::put_Bounds.
template <class I>
Host& host_of(I* face, std::string_view method, HRESULT& usable) {
  Host& host = self<ControllerObject>(face)->host();
  usable = host.usable(fmt::format("ICoreWebView2Controller::{}", method));
  return host;
}

// Declares usable and host in the calling function and returns from it on failure, so it has to
// stand as a statement of its own, once per scope. Because it comes before the argument checks, an
// unusable host reports its own error even when the out pointer is null. The void cast keeps slots
// that never touch host free of warnings.
#define CONTROLLER_CALL(face, method)         \
  HRESULT usable = S_OK;                      \
  Host& host = host_of(face, method, usable); \
  (void)host;                                 \
  if (FAILED(usable)) return usable

// One table serves all controllers; the object is found from the face, so the lambdas capture
// nothing and convert to plain function pointers. Entries are positional: an unimplemented method
// still needs its placeholder, or the later slots would shift.
const ControllerVtbl& controller_vtable() {
  static const ControllerVtbl table{
      {
          unknown_slots<CI>(),
          [](CI* face, BOOL* out) -> HRESULT {
            CONTROLLER_CALL(face, "get_IsVisible");
            return bool_out(host.visible, out);
          },
          [](CI* face, BOOL visible) -> HRESULT {
            CONTROLLER_CALL(face, "put_IsVisible");
            // A BOOL may hold any non-zero value for true, so it is compared with FALSE rather
            // than with TRUE. The field is stored first because apply_visible() takes no argument.
            host.visible = visible != FALSE;
            host.apply_visible();
            return S_OK;
          },
          [](CI* face, RECT* out) -> HRESULT {
            CONTROLLER_CALL(face, "get_Bounds");
            // The null test follows the usability check and precedes the write, so a failed call
            // leaves the caller's memory alone.
            if (!out) return E_POINTER;
            *out = host.bounds;
            return S_OK;
          },
          [](CI* face, RECT bounds) -> HRESULT {
            CONTROLLER_CALL(face, "put_Bounds");
            host.bounds = bounds;
            host.apply_bounds();
            return S_OK;
          },
          [](CI* face, double* out) -> HRESULT {
            CONTROLLER_CALL(face, "get_ZoomFactor");
            if (!out) return E_POINTER;
            *out = host.zoom;
            return S_OK;
          },
          [](CI* face, double zoom) -> HRESULT {
            CONTROLLER_CALL(face, "put_ZoomFactor");
            // Refused before anything is stored, so a zoom of 0 or -1 leaves the earlier factor in
            // force.
            if (zoom <= 0) return E_INVALIDARG;
            host.zoom = zoom;
            host.apply_bounds();
            return S_OK;
          },
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::add_ZoomFactorChanged"),
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::remove_ZoomFactorChanged"),
          [](CI* face, RECT bounds, double zoom) -> HRESULT {
            CONTROLLER_CALL(face, "SetBoundsAndZoomFactor");
            // Tested before either field is written: a bad zoom must not leave the new bounds
            // behind with the old factor. Both values are then applied by a single apply_bounds(),
            // so the view is never laid out with only one of them changed.
            if (zoom <= 0) return E_INVALIDARG;
            host.bounds = bounds;
            host.zoom = zoom;
            host.apply_bounds();
            return S_OK;
          },
          [](CI* face, wv::MoveFocusReason) -> HRESULT {
            CONTROLLER_CALL(face, "MoveFocus");
            host.move_focus();
            return S_OK;
          },
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::add_MoveFocusRequested"),
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::remove_MoveFocusRequested"),
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::add_GotFocus"),
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::remove_GotFocus"),
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::add_LostFocus"),
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::remove_LostFocus"),
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::add_AcceleratorKeyPressed"),
          STANDIN_UNIMPLEMENTED("ICoreWebView2Controller::remove_AcceleratorKeyPressed"),
          [](CI* face, HWND* out) -> HRESULT {
            CONTROLLER_CALL(face, "get_ParentWindow");
            if (!out) return E_POINTER;
            *out = host.parent;
            return S_OK;
          },
          [](CI* face, HWND parent) -> HRESULT {
            CONTROLLER_CALL(face, "put_ParentWindow");
            // Unlike the other setters, this one does not write the field first. The host receives
            // the new window while host.parent still names the old one.
            host.set_parent(parent);
            return S_OK;
          },
          [](CI* face) -> HRESULT {
            // The check is the only effect: a notification on a usable host succeeds without
            // changing any state.
            CONTROLLER_CALL(face, "NotifyParentWindowPositionChanged");
            return S_OK;
          },
          [](CI* face) -> HRESULT {
            // Skips CONTROLLER_CALL on purpose of order: usable() also checks for a closed host,
            // whereas a second Close here passes the thread check, reaches close() again and
            // returns S_OK.
            Host& host = self<ControllerObject>(face)->host();
            rules::on_thread(host.family().thread, "ICoreWebView2Controller::Close");
            host.close();
            return S_OK;
          },
          [](CI* face, WI** out) -> HRESULT {
            CONTROLLER_CALL(face, "get_CoreWebView2");
            if (!out) return E_POINTER;
            *out = host.webview_face();
            // webview_face() lends its pointer, and COM expects an out parameter to carry a
            // reference of its own, which the caller releases. When there is no webview, the
            // caller gets null together with E_FAIL.
            if (*out) (*out)->lpVtbl->unknown.AddRef(*out);
            return *out ? S_OK : E_FAIL;
          },
      },
      [](C2* face, wv::Color* out) -> HRESULT {
        CONTROLLER_CALL(face, "get_DefaultBackgroundColor");
        if (!out) return E_POINTER;
        *out = host.background;
        return S_OK;
      },
      [](C2* face, wv::Color color) -> HRESULT {
        CONTROLLER_CALL(face, "put_DefaultBackgroundColor");
        // WebView2 takes an opaque colour or a fully transparent one.
        if (color.A != 0 && color.A != 255) return E_INVALIDARG;
        // Reached only with alpha 0 or 255. An alpha of 128 has already returned E_INVALIDARG, and
        // the previous colour stays in place.
        host.background = color;
        host.apply_background();
        return S_OK;
      },
      [](C3* face, double* out) -> HRESULT {
        CONTROLLER_CALL(face, "get_RasterizationScale");
        if (!out) return E_POINTER;
        *out = host.scale;
        return S_OK;
      },
      [](C3* face, double scale) -> HRESULT {
        CONTROLLER_CALL(face, "put_RasterizationScale");
        if (scale <= 0) return E_INVALIDARG;
        // Scale goes through apply_bounds() just as zoom and bounds do, so a change to any of the
        // three recomputes the view by the same route.
        host.scale = scale;
        host.apply_bounds();
        return S_OK;
      },
      {STANDIN_UNIMPLEMENTED("ICoreWebView2Controller3::get_ShouldDetectMonitorScaleChanges"),
       STANDIN_UNIMPLEMENTED("ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges"),
       STANDIN_UNIMPLEMENTED("ICoreWebView2Controller3::add_RasterizationScaleChanged"),
       STANDIN_UNIMPLEMENTED("ICoreWebView2Controller3::remove_RasterizationScaleChanged"),
       STANDIN_UNIMPLEMENTED("ICoreWebView2Controller3::get_BoundsMode"),
       STANDIN_UNIMPLEMENTED("ICoreWebView2Controller3::put_BoundsMode")},
  };
  return table;
}

// Counterpart of host_of() for the webview. It needs no template, since all webview slots take the
// same face type.
Host& webview_host(WI* face, std::string_view method, HRESULT& usable) {
  Host& host = self<WebViewObject>(face)->host();
  usable = host.usable(fmt::format("ICoreWebView2::{}", method));
  return host;
}

// Same contract as CONTROLLER_CALL. The method has to be a string literal where WEBVIEW_EVENT uses
// it, because "add_" and the event name are joined by literal concatenation.
#define WEBVIEW_CALL(face, method)                 \
  HRESULT usable = S_OK;                           \
  Host& host = webview_host(face, method, usable); \
  (void)host;                                      \
  if (FAILED(usable)) return usable

// add_X / remove_X of one event list of the host.
#define WEBVIEW_EVENT(Handler, list, name)                                   \
  [](WI* face, Handler* handler, EventRegistrationToken* token) -> HRESULT { \
    WEBVIEW_CALL(face, "add_" name);                                         \
    return host.list.add(handler, token, host.family().next_token);          \
  },                                                                         \
      [](WI* face, EventRegistrationToken token) -> HRESULT {                \
        WEBVIEW_CALL(face, "remove_" name);                                  \
        return host.list.remove(token);                                      \
      }

// Positional like the controller's table. Each WEBVIEW_EVENT fills two neighbouring slots, add and
// then remove, so it replaces a pair of entries. Every list is handed the same next_token counter
// of the family instead of keeping one for itself.
const wv::ICoreWebView2Vtbl& webview_vtable() {
  static const wv::ICoreWebView2Vtbl table{
      unknown_slots<WI>(),
      [](WI* face, SI** out) -> HRESULT {
        WEBVIEW_CALL(face, "get_Settings");
        if (!out) return E_POINTER;
        *out = self<WebViewObject>(face)->settings();
        (*out)->lpVtbl->unknown.AddRef(*out);
        return S_OK;
      },
      [](WI* face, LPWSTR* out) -> HRESULT {
        WEBVIEW_CALL(face, "get_Source");
        return text_out(host.source(), out);
      },
      [](WI* face, LPCWSTR uri) -> HRESULT {
        WEBVIEW_CALL(face, "Navigate");
        return host.navigate(utf8(uri));
      },
      [](WI* face, LPCWSTR html) -> HRESULT {
        WEBVIEW_CALL(face, "NavigateToString");
        // The page travels inside the URL, so it takes the same navigate() path as an ordinary
        // address. The charset matches the UTF-8 bytes encoded below; without it the browser could
        // read non-ASCII text differently.
        std::string page = "data:text/html;charset=utf-8,";
        // Walks bytes, not characters. The unsigned type matters: a negative char would be
        // undefined input for isalnum and would format as a negative number.
        for (unsigned char c : utf8(html)) {
          if (std::isalnum(c)) {
            page += static_cast<char>(c);
          } else {
            // Everything but letters and digits is escaped, so characters such as # or % in the
            // page cannot end or alter the URL. For example, <p>é becomes %3Cp%3E%C3%A9, with é
            // giving two escapes for its two UTF-8 bytes.
            page += fmt::format("%{:02X}", c);
          }
        }
        return host.navigate(page);
      },
      WEBVIEW_EVENT(wv::ICoreWebView2NavigationStartingEventHandler, starting, "NavigationStarting"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::add_ContentLoading"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::remove_ContentLoading"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::add_SourceChanged"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::remove_SourceChanged"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::add_HistoryChanged"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::remove_HistoryChanged"),
      WEBVIEW_EVENT(wv::ICoreWebView2NavigationCompletedEventHandler, completed, "NavigationCompleted"),
      WEBVIEW_EVENT(wv::ICoreWebView2NavigationStartingEventHandler, frame_starting, "FrameNavigationStarting"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::add_FrameNavigationCompleted"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::remove_FrameNavigationCompleted"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::add_ScriptDialogOpening"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::remove_ScriptDialogOpening"),
      WEBVIEW_EVENT(wv::ICoreWebView2PermissionRequestedEventHandler, permissions, "PermissionRequested"),
      WEBVIEW_EVENT(wv::ICoreWebView2ProcessFailedEventHandler, failures, "ProcessFailed"),
      [](WI* face, LPCWSTR script,
         wv::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
        WEBVIEW_CALL(face, "AddScriptToExecuteOnDocumentCreated");
        if (!script) return E_INVALIDARG;
        // A success code here speaks only for the start of the request; done is the handler for
        // its completion.
        return host.add_script(utf8(script), done);
      },
      [](WI* face, LPCWSTR id) -> HRESULT {
        WEBVIEW_CALL(face, "RemoveScriptToExecuteOnDocumentCreated");
        host.remove_script(utf8(id));
        return S_OK;
      },
      [](WI* face, LPCWSTR script, wv::ICoreWebView2ExecuteScriptCompletedHandler* done) -> HRESULT {
        WEBVIEW_CALL(face, "ExecuteScript");
        if (!script) return E_INVALIDARG;
        return host.execute_script(utf8(script), done);
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2::CapturePreview"),
      [](WI* face) -> HRESULT {
        WEBVIEW_CALL(face, "Reload");
        host.reload();
        return S_OK;
      },
      [](WI* face, LPCWSTR json) -> HRESULT {
        WEBVIEW_CALL(face, "PostWebMessageAsJson");
        if (!json) return E_INVALIDARG;
        return host.post_json(utf8(json));
      },
      [](WI* face, LPCWSTR text) -> HRESULT {
        WEBVIEW_CALL(face, "PostWebMessageAsString");
        if (!text) return E_INVALIDARG;
        // Turns the text into a JSON string literal so that it can share post_json() with the call
        // above. The word hi is sent as "hi", and quotes or backslashes inside the text are
        // escaped by the serializer.
        return host.post_json(boost::json::serialize(boost::json::string(utf8(text))));
      },
      WEBVIEW_EVENT(wv::ICoreWebView2WebMessageReceivedEventHandler, messages, "WebMessageReceived"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::CallDevToolsProtocolMethod"),
      [](WI* face, UINT32* out) -> HRESULT {
        WEBVIEW_CALL(face, "get_BrowserProcessId");
        if (!out) return E_POINTER;
        // The browser runs outside this system: no process id of its own here.
        *out = 0;
        return S_OK;
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2::get_CanGoBack"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::get_CanGoForward"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::GoBack"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::GoForward"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::GetDevToolsProtocolEventReceiver"),
      [](WI* face) -> HRESULT {
        WEBVIEW_CALL(face, "Stop");
        host.stop();
        return S_OK;
      },
      WEBVIEW_EVENT(wv::ICoreWebView2NewWindowRequestedEventHandler, new_windows, "NewWindowRequested"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::add_DocumentTitleChanged"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::remove_DocumentTitleChanged"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::get_DocumentTitle"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::AddHostObjectToScript"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::RemoveHostObjectFromScript"),
      [](WI* face) -> HRESULT {
        // The DevTools of the stand-in's pages are the endpoint the tests use.
        WEBVIEW_CALL(face, "OpenDevToolsWindow");
        return S_OK;
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2::add_ContainsFullScreenElementChanged"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::remove_ContainsFullScreenElementChanged"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::get_ContainsFullScreenElement"),
      WEBVIEW_EVENT(wv::ICoreWebView2WebResourceRequestedEventHandler, resources, "WebResourceRequested"),
      [](WI* face, LPCWSTR uri, wv::WebResourceContext context) -> HRESULT {
        WEBVIEW_CALL(face, "AddWebResourceRequestedFilter");
        if (!uri) return E_INVALIDARG;
        host.add_filter(utf8(uri), context);
        return S_OK;
      },
      [](WI* face, LPCWSTR uri, wv::WebResourceContext context) -> HRESULT {
        WEBVIEW_CALL(face, "RemoveWebResourceRequestedFilter");
        if (!uri) return E_INVALIDARG;
        // Returns the host's own result, unlike the add call, which succeeds once its arguments
        // pass. The URI is converted just as it was when added, so equal input gives equal text to
        // compare.
        return host.remove_filter(utf8(uri), context);
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2::add_WindowCloseRequested"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2::remove_WindowCloseRequested"),
  };
  return table;
}

// Exposes the host's settings array as a COM object. It stores no values itself, so they live as
// long as the host, and its shared_ptr keeps the host alive even if the client holds on to the
// settings alone.
class SettingsObject final : public ComObject {
 public:
  explicit SettingsObject(std::shared_ptr<Host> host)
      : ComObject("ICoreWebView2Settings", host->family().id, host->family().thread),
        host_(std::move(host)),
        face_{&vtable(), this} {}
  // Both identifiers yield the same address, as COM asks of IUnknown queries; any other identifier
  // yields null.
  void* face_for(REFIID iid) override { return is(iid, IID_IUnknown) || is(iid, kIidSettings) ? &face_ : nullptr; }

 private:
  // One instantiation per setting, with N as the index into Host::settings. The closed state is
  // not consulted, so a value can still be read after the webview has closed.
  template <int N>
  static HRESULT STDMETHODCALLTYPE get(SI* face, BOOL* out) {
    Host& host = *self<SettingsObject>(face)->host_;
    rules::on_thread(host.family().thread, "ICoreWebView2Settings::get");
    return bool_out(host.settings[N], out);
  }
  template <int N>
  static HRESULT STDMETHODCALLTYPE put(SI* face, BOOL value) {
    Host& host = *self<SettingsObject>(face)->host_;
    rules::on_thread(host.family().thread, "ICoreWebView2Settings::put");
    // Stored even on a closed host, where it only affects later reads. Script enabling is the one
    // setting pushed on from here, and only while the host is open, since there is no page to
    // apply it to afterwards.
    host.settings[N] = value != FALSE;
    if (N == Host::kScriptEnabled && !host.closed()) host.apply_script_enabled();
    return S_OK;
  }
  static const wv::ICoreWebView2SettingsVtbl& vtable() {
    // After the three IUnknown slots, setting N has its getter at slot 3 + 2N and its setter right
    // behind. Setting 8 therefore sits at slots 19 and 20, which ends the table.
    static const wv::ICoreWebView2SettingsVtbl table{unknown_slots<SI>(),
                                                     &get<0>,
                                                     &put<0>,
                                                     &get<1>,
                                                     &put<1>,
                                                     &get<2>,
                                                     &put<2>,
                                                     &get<3>,
                                                     &put<3>,
                                                     &get<4>,
                                                     &put<4>,
                                                     &get<5>,
                                                     &put<5>,
                                                     &get<6>,
                                                     &put<6>,
                                                     &get<7>,
                                                     &put<7>,
                                                     &get<8>,
                                                     &put<8>};
    return table;
  }

  // Taken by move in the constructor. The base class is initialized before any member, so it can
  // still read the family from the parameter.
  std::shared_ptr<Host> host_;
  Face<ComObject> face_;
};

// The table behind the client's entry object. Each call is announced through called() before its
// arguments are examined.
const wv::ICoreWebView2EnvironmentVtbl& environment_vtable() {
  static const wv::ICoreWebView2EnvironmentVtbl table{
      unknown_slots<EI>(),
      [](EI* face, HWND parent, wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        auto* environment = self<EnvironmentObject>(face);
        environment->called("CreateCoreWebView2Controller");
        if (!handler) return E_POINTER;
        // IsWindow also turns away a handle whose window has already been destroyed, before any
        // host is built for it.
        if (!parent || !::IsWindow(parent)) return E_INVALIDARG;
        // Once the browser is gone no page can be opened, so the caller learns it at once from the
        // return value and the handler is not used.
        if (environment->family().browser_gone) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // S_OK means only that creation has begun; the controller is delivered to the handler. The
        // host gets a shared reference to the family, so it does not depend on the environment
        // object staying alive.
        Host::create(environment->shared_family(), parent, handler);
        return S_OK;
      },
      [](EI* face, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
         wv::ICoreWebView2WebResourceResponse** out) -> HRESULT {
        auto* environment = self<EnvironmentObject>(face);
        environment->called("CreateWebResourceResponse");
        if (!out) return E_POINTER;
        // The reference that comes with the new object passes straight to the caller, which is why
        // no AddRef follows, unlike in get_Settings.
        auto* response =
            new ResponseObject(environment->family().owner(), content, status, utf8(reason), utf8(headers));
        *out = response->face();
        return S_OK;
      },
      [](EI* face, LPWSTR* out) -> HRESULT {
        auto* environment = self<EnvironmentObject>(face);
        environment->called("get_BrowserVersionString");
        return text_out(environment->family().version, out);
      },
      STANDIN_UNIMPLEMENTED("ICoreWebView2Environment::add_NewBrowserVersionAvailable"),
      STANDIN_UNIMPLEMENTED("ICoreWebView2Environment::remove_NewBrowserVersionAvailable"),
  };
  return table;
}

}  // namespace

// The base reads id and thread from the parameter before family_ takes it over by move; bases are
// initialized first whatever the order written here.
EnvironmentObject::EnvironmentObject(std::shared_ptr<Family> family)
    : ComObject("ICoreWebView2Environment", family->id, family->thread),
      family_(std::move(family)),
      face_{&environment_vtable(), this} {}

EnvironmentObject::~EnvironmentObject() {
  // The flag has to be set before the check, which takes no argument and can learn of the release
  // only from the family. The family itself is still alive, because members are destroyed after
  // this body.
  family_->environment_released = true;
  family_->check_release_when_done();
}

void* EnvironmentObject::face_for(REFIID iid) {
  return is(iid, IID_IUnknown) || is(iid, wv::kIidEnvironment) ? &face_ : nullptr;
}

// Shares ownership of the host, so the destructor can still call close() on it.
ControllerObject::ControllerObject(std::shared_ptr<Host> host)
    : ComObject("ICoreWebView2Controller", host->family().id, host->family().thread),
      host_(std::move(host)),
      face_{&controller_vtable(), this} {}

// The last reference to a controller closes it.
ControllerObject::~ControllerObject() { host_->close(); }

void* ControllerObject::face_for(REFIID iid) {
  // All three controller versions resolve to one face, since the combined vtable begins with the
  // layout of each. A query for an interface newer than the third gets null.
  bool known = is(iid, IID_IUnknown) || is(iid, wv::kIidController) || is(iid, wv::kIidController2) ||
               is(iid, wv::kIidController3);
  return known ? &face_ : nullptr;
}

// Holds the host while the host holds this object, a cycle that ends when the host gives up its
// reference.
WebViewObject::WebViewObject(std::shared_ptr<Host> host)
    : ComObject("ICoreWebView2", host->family().id, host->family().thread),
      host_(std::move(host)),
      face_{&webview_vtable(), this} {}

WebViewObject::~WebViewObject() {
  // Drops only the webview's own reference. A client that still holds the settings keeps that
  // object, and through it the host.
  if (settings_) settings_->release();
}

void* WebViewObject::face_for(REFIID iid) {
  return is(iid, IID_IUnknown) || is(iid, wv::kIidWebView) ? &face_ : nullptr;
}

wv::ICoreWebView2Settings* WebViewObject::settings() {
  // Created on first use and then kept, so a webview whose settings are never asked for makes
  // none. No lock is needed because calls are confined to the environment's thread.
  if (!settings_) settings_ = new SettingsObject(host_);
  // The result carries no new reference; the caller adds one before passing it on. Going through
  // face_for() gives the same pointer that a query for the settings interface would.
  return static_cast<wv::ICoreWebView2Settings*>(settings_->face_for(kIidSettings));
}

}  // namespace webview2_standin
