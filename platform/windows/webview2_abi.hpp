#pragma once

#include <windows.h>
#include <eventtoken.h>
#include <objidl.h>

#include <cstdint>

// Our declarations of the WebView2 runtime's COM interfaces, only those the
// window layer calls or implements. Each interface is a C vtable, so that the
// slot of every method is a compile-time fact (offsetof / pointer size) the
// tests hold against the published order; slots we never call are counted
// with placeholders. Every method is __stdcall and returns HRESULT.
//
//   Com<ICoreWebView2> view = ...;
//   view->lpVtbl->Navigate(view.get(), L"tarnwell-app://localhost/");
namespace platform::webview2 {

// A slot we never call: any pointer-sized function type counts the same.
using Unused = void(STDMETHODCALLTYPE*)();

// COREWEBVIEW2_* enumerations: 32 bits each.
enum WebResourceContext : std::int32_t { kWebResourceContextAll = 0, kWebResourceContextDocument = 1 };
enum PermissionState : std::int32_t { kPermissionDefault = 0, kPermissionAllow = 1, kPermissionDeny = 2 };
enum MoveFocusReason : std::int32_t { kMoveFocusProgrammatic = 0 };
// COREWEBVIEW2_PROCESS_FAILED_KIND: which of the webview's processes ended.
enum ProcessFailedKind : std::int32_t {
  kBrowserProcessExited = 0,
  kRenderProcessExited = 1,
  kRenderProcessUnresponsive = 2,
  kFrameRenderProcessExited = 3,
  kUtilityProcessExited = 4,
  kSandboxHelperProcessExited = 5,
  kGpuProcessExited = 6,
  kPpapiPluginProcessExited = 7,
  kPpapiBrokerProcessExited = 8,
  kUnknownProcessExited = 9,
};
// COREWEBVIEW2_WEB_ERROR_STATUS, the values we tell apart.
enum WebErrorStatus : std::int32_t { kWebErrorUnknown = 0, kWebErrorOperationCanceled = 14 };

struct Color {
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2CustomSchemeRegistration;
struct ICoreWebView2ProcessFailedEventArgs;

// The first three slots of every interface.
template <class Self>
struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
  ULONG(STDMETHODCALLTYPE* Release)(Self*);
};

// Handlers: one Invoke at slot 3.
template <class Self, class... Args>
struct HandlerVtbl {
  UnknownSlots<Self> unknown;
  HRESULT(STDMETHODCALLTYPE* Invoke)(Self*, Args...);
};

#define QUENOR_WEBVIEW2_HANDLER(Name, ...)        \
  struct Name {                                   \
    const HandlerVtbl<Name, __VA_ARGS__>* lpVtbl; \
  }

QUENOR_WEBVIEW2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebMessageReceivedEventArgs*);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                        ICoreWebView2NavigationStartingEventArgs*);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                        ICoreWebView2NavigationCompletedEventArgs*);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebResourceRequestedEventArgs*);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                        ICoreWebView2NewWindowRequestedEventArgs*);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                        ICoreWebView2PermissionRequestedEventArgs*);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR);
QUENOR_WEBVIEW2_HANDLER(ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*);

#undef QUENOR_WEBVIEW2_HANDLER

struct ICoreWebView2EnvironmentVtbl {
  UnknownSlots<ICoreWebView2Environment> unknown;
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (ICoreWebView2Environment*, HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*);
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
  (ICoreWebView2Environment*, IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**);
  HRESULT(STDMETHODCALLTYPE* get_BrowserVersionString)(ICoreWebView2Environment*, LPWSTR*);
  Unused add_NewBrowserVersionAvailable;
  Unused remove_NewBrowserVersionAvailable;
};
struct ICoreWebView2Environment {
  const ICoreWebView2EnvironmentVtbl* lpVtbl;
};

// Host-implemented: the runtime reads them while it creates the environment.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2EnvironmentOptionsVtbl {
  UnknownSlots<ICoreWebView2EnvironmentOptions> unknown;
  HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)(ICoreWebView2EnvironmentOptions*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)(ICoreWebView2EnvironmentOptions*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* get_Language)(ICoreWebView2EnvironmentOptions*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_Language)(ICoreWebView2EnvironmentOptions*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)(ICoreWebView2EnvironmentOptions*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)(ICoreWebView2EnvironmentOptions*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)(ICoreWebView2EnvironmentOptions*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)(ICoreWebView2EnvironmentOptions*, BOOL);
};
struct ICoreWebView2EnvironmentOptions {
  const ICoreWebView2EnvironmentOptionsVtbl* lpVtbl;
};

// Derives from IUnknown, not from the options above: a second vtable.
struct ICoreWebView2EnvironmentOptions4;
struct ICoreWebView2EnvironmentOptions4Vtbl {
  UnknownSlots<ICoreWebView2EnvironmentOptions4> unknown;
  HRESULT(STDMETHODCALLTYPE* GetCustomSchemeRegistrations)
  (ICoreWebView2EnvironmentOptions4*, UINT32*, ICoreWebView2CustomSchemeRegistration***);
  HRESULT(STDMETHODCALLTYPE* SetCustomSchemeRegistrations)
  (ICoreWebView2EnvironmentOptions4*, UINT32, ICoreWebView2CustomSchemeRegistration**);
};
struct ICoreWebView2EnvironmentOptions4 {
  const ICoreWebView2EnvironmentOptions4Vtbl* lpVtbl;
};

struct ICoreWebView2CustomSchemeRegistrationVtbl {
  UnknownSlots<ICoreWebView2CustomSchemeRegistration> unknown;
  HRESULT(STDMETHODCALLTYPE* get_SchemeName)(ICoreWebView2CustomSchemeRegistration*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_TreatAsSecure)(ICoreWebView2CustomSchemeRegistration*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_TreatAsSecure)(ICoreWebView2CustomSchemeRegistration*, BOOL);
  HRESULT(STDMETHODCALLTYPE* GetAllowedOrigins)(ICoreWebView2CustomSchemeRegistration*, UINT32*, LPWSTR**);
  HRESULT(STDMETHODCALLTYPE* SetAllowedOrigins)(ICoreWebView2CustomSchemeRegistration*, UINT32, LPCWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_HasAuthorityComponent)(ICoreWebView2CustomSchemeRegistration*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_HasAuthorityComponent)(ICoreWebView2CustomSchemeRegistration*, BOOL);
};
struct ICoreWebView2CustomSchemeRegistration {
  const ICoreWebView2CustomSchemeRegistrationVtbl* lpVtbl;
};

struct ICoreWebView2ControllerVtbl {
  UnknownSlots<ICoreWebView2Controller> unknown;
  HRESULT(STDMETHODCALLTYPE* get_IsVisible)(ICoreWebView2Controller*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_Bounds)(ICoreWebView2Controller*, RECT*);
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller*, RECT);
  HRESULT(STDMETHODCALLTYPE* get_ZoomFactor)(ICoreWebView2Controller*, double*);
  HRESULT(STDMETHODCALLTYPE* put_ZoomFactor)(ICoreWebView2Controller*, double);
  Unused add_ZoomFactorChanged;
  Unused remove_ZoomFactorChanged;
  HRESULT(STDMETHODCALLTYPE* SetBoundsAndZoomFactor)(ICoreWebView2Controller*, RECT, double);
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(ICoreWebView2Controller*, MoveFocusReason);
  Unused add_MoveFocusRequested;
  Unused remove_MoveFocusRequested;
  Unused add_GotFocus;
  Unused remove_GotFocus;
  Unused add_LostFocus;
  Unused remove_LostFocus;
  Unused add_AcceleratorKeyPressed;
  Unused remove_AcceleratorKeyPressed;
  HRESULT(STDMETHODCALLTYPE* get_ParentWindow)(ICoreWebView2Controller*, HWND*);
  HRESULT(STDMETHODCALLTYPE* put_ParentWindow)(ICoreWebView2Controller*, HWND);
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(ICoreWebView2Controller*);
  HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller*);
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(ICoreWebView2Controller*, ICoreWebView2**);
};
struct ICoreWebView2Controller {
  const ICoreWebView2ControllerVtbl* lpVtbl;
};

// Controller3 adds the rasterization scale after Controller2's slots; we
// set the scale only.
struct ICoreWebView2Controller3;
struct ICoreWebView2Controller3Vtbl {
  UnknownSlots<ICoreWebView2Controller3> unknown;
  Unused controller2[25];  // ICoreWebView2Controller2's slots 3-27
  HRESULT(STDMETHODCALLTYPE* get_RasterizationScale)(ICoreWebView2Controller3*, double*);
  HRESULT(STDMETHODCALLTYPE* put_RasterizationScale)(ICoreWebView2Controller3*, double);
  Unused get_ShouldDetectMonitorScaleChanges;
  Unused put_ShouldDetectMonitorScaleChanges;
  Unused add_RasterizationScaleChanged;
  Unused remove_RasterizationScaleChanged;
  Unused get_BoundsMode;
  Unused put_BoundsMode;
};
struct ICoreWebView2Controller3 {
  const ICoreWebView2Controller3Vtbl* lpVtbl;
};

// Controller2: the controller's slots, then the default background colour.
struct ICoreWebView2Controller2;
struct ICoreWebView2Controller2Vtbl {
  UnknownSlots<ICoreWebView2Controller2> unknown;
  Unused controller[23];  // ICoreWebView2Controller's slots 3-25
  HRESULT(STDMETHODCALLTYPE* get_DefaultBackgroundColor)(ICoreWebView2Controller2*, Color*);
  HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(ICoreWebView2Controller2*, Color);
};
struct ICoreWebView2Controller2 {
  const ICoreWebView2Controller2Vtbl* lpVtbl;
};

struct ICoreWebView2Vtbl {
  UnknownSlots<ICoreWebView2> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2*, ICoreWebView2Settings**);
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* NavigateToString)(ICoreWebView2*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
  (ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_NavigationStarting)(ICoreWebView2*, EventRegistrationToken);
  Unused add_ContentLoading;
  Unused remove_ContentLoading;
  Unused add_SourceChanged;
  Unused remove_SourceChanged;
  Unused add_HistoryChanged;
  Unused remove_HistoryChanged;
  HRESULT(STDMETHODCALLTYPE* add_NavigationCompleted)
  (ICoreWebView2*, ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_NavigationCompleted)(ICoreWebView2*, EventRegistrationToken);
  HRESULT(STDMETHODCALLTYPE* add_FrameNavigationStarting)
  (ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_FrameNavigationStarting)(ICoreWebView2*, EventRegistrationToken);
  Unused add_FrameNavigationCompleted;
  Unused remove_FrameNavigationCompleted;
  Unused add_ScriptDialogOpening;
  Unused remove_ScriptDialogOpening;
  HRESULT(STDMETHODCALLTYPE* add_PermissionRequested)
  (ICoreWebView2*, ICoreWebView2PermissionRequestedEventHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_PermissionRequested)(ICoreWebView2*, EventRegistrationToken);
  HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)
  (ICoreWebView2*, ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_ProcessFailed)(ICoreWebView2*, EventRegistrationToken);
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
  (ICoreWebView2*, LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*);
  HRESULT(STDMETHODCALLTYPE* RemoveScriptToExecuteOnDocumentCreated)(ICoreWebView2*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)(ICoreWebView2*, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*);
  Unused CapturePreview;
  HRESULT(STDMETHODCALLTYPE* Reload)(ICoreWebView2*);
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(ICoreWebView2*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsString)(ICoreWebView2*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)
  (ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_WebMessageReceived)(ICoreWebView2*, EventRegistrationToken);
  Unused CallDevToolsProtocolMethod;
  HRESULT(STDMETHODCALLTYPE* get_BrowserProcessId)(ICoreWebView2*, UINT32*);
  Unused get_CanGoBack;
  Unused get_CanGoForward;
  Unused GoBack;
  Unused GoForward;
  Unused GetDevToolsProtocolEventReceiver;
  HRESULT(STDMETHODCALLTYPE* Stop)(ICoreWebView2*);
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
  (ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_NewWindowRequested)(ICoreWebView2*, EventRegistrationToken);
  Unused add_DocumentTitleChanged;
  Unused remove_DocumentTitleChanged;
  Unused get_DocumentTitle;
  Unused AddHostObjectToScript;
  Unused RemoveHostObjectFromScript;
  HRESULT(STDMETHODCALLTYPE* OpenDevToolsWindow)(ICoreWebView2*);
  Unused add_ContainsFullScreenElementChanged;
  Unused remove_ContainsFullScreenElementChanged;
  Unused get_ContainsFullScreenElement;
  HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)
  (ICoreWebView2*, ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*);
  HRESULT(STDMETHODCALLTYPE* remove_WebResourceRequested)(ICoreWebView2*, EventRegistrationToken);
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)(ICoreWebView2*, LPCWSTR, WebResourceContext);
  HRESULT(STDMETHODCALLTYPE* RemoveWebResourceRequestedFilter)(ICoreWebView2*, LPCWSTR, WebResourceContext);
  Unused add_WindowCloseRequested;
  Unused remove_WindowCloseRequested;
};
struct ICoreWebView2 {
  const ICoreWebView2Vtbl* lpVtbl;
};

struct ICoreWebView2SettingsVtbl {
  UnknownSlots<ICoreWebView2Settings> unknown;
  HRESULT(STDMETHODCALLTYPE* get_IsScriptEnabled)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_IsScriptEnabled)(ICoreWebView2Settings*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_IsWebMessageEnabled)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(ICoreWebView2Settings*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_AreDefaultScriptDialogsEnabled)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultScriptDialogsEnabled)(ICoreWebView2Settings*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_IsStatusBarEnabled)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(ICoreWebView2Settings*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_AreDevToolsEnabled)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_AreDefaultContextMenusEnabled)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(ICoreWebView2Settings*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_AreHostObjectsAllowed)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(ICoreWebView2Settings*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_IsZoomControlEnabled)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(ICoreWebView2Settings*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_IsBuiltInErrorPageEnabled)(ICoreWebView2Settings*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_IsBuiltInErrorPageEnabled)(ICoreWebView2Settings*, BOOL);
};
struct ICoreWebView2Settings {
  const ICoreWebView2SettingsVtbl* lpVtbl;
};

struct ICoreWebView2WebResourceRequestVtbl {
  UnknownSlots<ICoreWebView2WebResourceRequest> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2WebResourceRequest*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_Uri)(ICoreWebView2WebResourceRequest*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* get_Method)(ICoreWebView2WebResourceRequest*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_Method)(ICoreWebView2WebResourceRequest*, LPCWSTR);
  Unused get_Content;
  Unused put_Content;
  Unused get_Headers;
};
struct ICoreWebView2WebResourceRequest {
  const ICoreWebView2WebResourceRequestVtbl* lpVtbl;
};

struct ICoreWebView2WebResourceRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2WebResourceRequestedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Request)
  (ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceRequest**);
  HRESULT(STDMETHODCALLTYPE* get_Response)
  (ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceResponse**);
  HRESULT(STDMETHODCALLTYPE* put_Response)
  (ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceResponse*);
  Unused GetDeferral;
  HRESULT(STDMETHODCALLTYPE* get_ResourceContext)(ICoreWebView2WebResourceRequestedEventArgs*, WebResourceContext*);
};
struct ICoreWebView2WebResourceRequestedEventArgs {
  const ICoreWebView2WebResourceRequestedEventArgsVtbl* lpVtbl;
};

struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
  UnknownSlots<ICoreWebView2WebMessageReceivedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
};
struct ICoreWebView2WebMessageReceivedEventArgs {
  const ICoreWebView2WebMessageReceivedEventArgsVtbl* lpVtbl;
};

struct ICoreWebView2NavigationStartingEventArgsVtbl {
  UnknownSlots<ICoreWebView2NavigationStartingEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(ICoreWebView2NavigationStartingEventArgs*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* get_IsRedirected)(ICoreWebView2NavigationStartingEventArgs*, BOOL*);
  Unused get_RequestHeaders;
  HRESULT(STDMETHODCALLTYPE* get_Cancel)(ICoreWebView2NavigationStartingEventArgs*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2NavigationStartingEventArgs*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)(ICoreWebView2NavigationStartingEventArgs*, UINT64*);
};
struct ICoreWebView2NavigationStartingEventArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* lpVtbl;
};

struct ICoreWebView2NavigationCompletedEventArgsVtbl {
  UnknownSlots<ICoreWebView2NavigationCompletedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_IsSuccess)(ICoreWebView2NavigationCompletedEventArgs*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* get_WebErrorStatus)(ICoreWebView2NavigationCompletedEventArgs*, WebErrorStatus*);
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)(ICoreWebView2NavigationCompletedEventArgs*, UINT64*);
};
struct ICoreWebView2NavigationCompletedEventArgs {
  const ICoreWebView2NavigationCompletedEventArgsVtbl* lpVtbl;
};

// The put comes before the get here, for NewWindow and for Handled.
struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2NewWindowRequestedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_NewWindow)(ICoreWebView2NewWindowRequestedEventArgs*, ICoreWebView2*);
  HRESULT(STDMETHODCALLTYPE* get_NewWindow)(ICoreWebView2NewWindowRequestedEventArgs*, ICoreWebView2**);
  HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2NewWindowRequestedEventArgs*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_Handled)(ICoreWebView2NewWindowRequestedEventArgs*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(ICoreWebView2NewWindowRequestedEventArgs*, BOOL*);
  Unused GetDeferral;
  Unused get_WindowFeatures;
};
struct ICoreWebView2NewWindowRequestedEventArgs {
  const ICoreWebView2NewWindowRequestedEventArgsVtbl* lpVtbl;
};

struct ICoreWebView2ProcessFailedEventArgsVtbl {
  UnknownSlots<ICoreWebView2ProcessFailedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)(ICoreWebView2ProcessFailedEventArgs*, ProcessFailedKind*);
};
struct ICoreWebView2ProcessFailedEventArgs {
  const ICoreWebView2ProcessFailedEventArgsVtbl* lpVtbl;
};

struct ICoreWebView2PermissionRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2PermissionRequestedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2PermissionRequestedEventArgs*, LPWSTR*);
  Unused get_PermissionKind;
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(ICoreWebView2PermissionRequestedEventArgs*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* get_State)(ICoreWebView2PermissionRequestedEventArgs*, PermissionState*);
  HRESULT(STDMETHODCALLTYPE* put_State)(ICoreWebView2PermissionRequestedEventArgs*, PermissionState);
  Unused GetDeferral;
};
struct ICoreWebView2PermissionRequestedEventArgs {
  const ICoreWebView2PermissionRequestedEventArgsVtbl* lpVtbl;
};

// The interface ids, as the runtime publishes them.
inline constexpr GUID kIidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID kIidEnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr GUID kIidEnvironmentOptions4 = {
    0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}};
inline constexpr GUID kIidCustomSchemeRegistration = {
    0xd60ac92c, 0x37a6, 0x4b26, {0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb}};
inline constexpr GUID kIidController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID kIidController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID kIidController3 = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
inline constexpr GUID kIidWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID kIidEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID kIidControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID kIidWebMessageReceivedHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID kIidNavigationStartingHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID kIidNavigationCompletedHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID kIidWebResourceRequestedHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID kIidNewWindowRequestedHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID kIidPermissionRequestedHandler = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr GUID kIidExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID kIidAddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID kIidProcessFailedHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// The runtime DLL's undocumented export that the loader library calls.
using CreateEnvironmentInternal =
    HRESULT(STDMETHODCALLTYPE*)(bool, std::int32_t runtime_type, PCWSTR user_data_folder, IUnknown* options,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";
inline constexpr std::int32_t kRuntimeInstalled = 0;
inline constexpr std::int32_t kRuntimeFixedVersion = 1;

}  // namespace platform::webview2
