// Our WebView2 declarations against the runtime's published vtable order,
// and every object we hand the runtime called through its interface.
#include <windows.h>

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "platform/windows/com_object.hpp"
#include "platform/windows/webview2_abi.hpp"
#include "platform/windows/webview2_options.hpp"

namespace platform::webview2 {
namespace {

// Slot numbers count from QueryInterface (0), AddRef (1) and Release (2).
constexpr std::size_t slot(std::size_t offset) { return offset / sizeof(void*); }

// One method's place in our declaration beside its place in the published interface, both counted
// in pointers from the start of the vtable.
struct SlotRow {
  std::size_t declared;
  std::size_t published;
};

using MessageHandlerVtbl =
    HandlerVtbl<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;

// With 8-byte pointers a method at offset 40 gives 40 / 8 = 5, the slot of Navigate. The
// preprocessor splits arguments at commas outside parentheses, so a vtable type with several
// template arguments needs an alias such as MessageHandlerVtbl before it can be passed.
#define ROW(Vtbl, method, number) \
  SlotRow { slot(offsetof(Vtbl, method)), number }

// A call through a COM interface finds its function by slot alone, so a declaration in the wrong
// order still compiles but calls another method. One method added or left out moves the slots of
// the methods after it, which the later rows of the same vtable then show. Interfaces that extend
// another go on counting: Controller ends at slot 25, Controller2 starts at 26 and Controller3 at
// 28.
constexpr SlotRow kSlots[] = {
    ROW(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, 3),
    ROW(ICoreWebView2EnvironmentVtbl, CreateWebResourceResponse, 4),
    ROW(ICoreWebView2EnvironmentVtbl, get_BrowserVersionString, 5),
    ROW(ICoreWebView2EnvironmentVtbl, remove_NewBrowserVersionAvailable, 7),
    ROW(ICoreWebView2EnvironmentOptionsVtbl, get_AdditionalBrowserArguments, 3),
    ROW(ICoreWebView2EnvironmentOptionsVtbl, get_Language, 5),
    ROW(ICoreWebView2EnvironmentOptionsVtbl, put_TargetCompatibleBrowserVersion, 8),
    ROW(ICoreWebView2EnvironmentOptionsVtbl, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
    ROW(ICoreWebView2EnvironmentOptions4Vtbl, GetCustomSchemeRegistrations, 3),
    ROW(ICoreWebView2EnvironmentOptions4Vtbl, SetCustomSchemeRegistrations, 4),
    ROW(ICoreWebView2CustomSchemeRegistrationVtbl, get_SchemeName, 3),
    ROW(ICoreWebView2CustomSchemeRegistrationVtbl, put_TreatAsSecure, 5),
    ROW(ICoreWebView2CustomSchemeRegistrationVtbl, GetAllowedOrigins, 6),
    ROW(ICoreWebView2CustomSchemeRegistrationVtbl, SetAllowedOrigins, 7),
    ROW(ICoreWebView2CustomSchemeRegistrationVtbl, put_HasAuthorityComponent, 9),
    ROW(ICoreWebView2ControllerVtbl, get_IsVisible, 3),
    ROW(ICoreWebView2ControllerVtbl, put_IsVisible, 4),
    ROW(ICoreWebView2ControllerVtbl, put_Bounds, 6),
    ROW(ICoreWebView2ControllerVtbl, put_ZoomFactor, 8),
    ROW(ICoreWebView2ControllerVtbl, SetBoundsAndZoomFactor, 11),
    ROW(ICoreWebView2ControllerVtbl, MoveFocus, 12),
    ROW(ICoreWebView2ControllerVtbl, get_ParentWindow, 21),
    ROW(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged, 23),
    ROW(ICoreWebView2ControllerVtbl, Close, 24),
    ROW(ICoreWebView2ControllerVtbl, get_CoreWebView2, 25),
    ROW(ICoreWebView2Controller2Vtbl, get_DefaultBackgroundColor, 26),
    ROW(ICoreWebView2Controller2Vtbl, put_DefaultBackgroundColor, 27),
    ROW(ICoreWebView2Controller3Vtbl, get_RasterizationScale, 28),
    ROW(ICoreWebView2Controller3Vtbl, put_RasterizationScale, 29),
    ROW(ICoreWebView2Vtbl, get_Settings, 3),
    ROW(ICoreWebView2Vtbl, get_Source, 4),
    ROW(ICoreWebView2Vtbl, Navigate, 5),
    ROW(ICoreWebView2Vtbl, add_NavigationStarting, 7),
    ROW(ICoreWebView2Vtbl, add_NavigationCompleted, 15),
    ROW(ICoreWebView2Vtbl, add_FrameNavigationStarting, 17),
    ROW(ICoreWebView2Vtbl, add_PermissionRequested, 23),
    ROW(ICoreWebView2Vtbl, add_ProcessFailed, 25),
    ROW(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated, 27),
    ROW(ICoreWebView2Vtbl, ExecuteScript, 29),
    ROW(ICoreWebView2Vtbl, Reload, 31),
    ROW(ICoreWebView2Vtbl, PostWebMessageAsJson, 32),
    ROW(ICoreWebView2Vtbl, PostWebMessageAsString, 33),
    ROW(ICoreWebView2Vtbl, add_WebMessageReceived, 34),
    ROW(ICoreWebView2Vtbl, get_BrowserProcessId, 37),
    ROW(ICoreWebView2Vtbl, Stop, 43),
    ROW(ICoreWebView2Vtbl, add_NewWindowRequested, 44),
    ROW(ICoreWebView2Vtbl, OpenDevToolsWindow, 51),
    ROW(ICoreWebView2Vtbl, add_WebResourceRequested, 55),
    ROW(ICoreWebView2Vtbl, AddWebResourceRequestedFilter, 57),
    ROW(ICoreWebView2Vtbl, remove_WindowCloseRequested, 60),
    ROW(ICoreWebView2SettingsVtbl, put_IsScriptEnabled, 4),
    ROW(ICoreWebView2SettingsVtbl, put_IsWebMessageEnabled, 6),
    ROW(ICoreWebView2SettingsVtbl, put_AreDefaultScriptDialogsEnabled, 8),
    ROW(ICoreWebView2SettingsVtbl, put_IsStatusBarEnabled, 10),
    ROW(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12),
    ROW(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled, 14),
    ROW(ICoreWebView2SettingsVtbl, put_AreHostObjectsAllowed, 16),
    ROW(ICoreWebView2SettingsVtbl, put_IsZoomControlEnabled, 18),
    ROW(ICoreWebView2SettingsVtbl, put_IsBuiltInErrorPageEnabled, 20),
    ROW(ICoreWebView2WebResourceRequestVtbl, get_Uri, 3),
    ROW(ICoreWebView2WebResourceRequestVtbl, get_Method, 5),
    ROW(ICoreWebView2WebResourceRequestVtbl, get_Headers, 9),
    ROW(ICoreWebView2WebResourceRequestedEventArgsVtbl, get_Request, 3),
    ROW(ICoreWebView2WebResourceRequestedEventArgsVtbl, put_Response, 5),
    ROW(ICoreWebView2WebResourceRequestedEventArgsVtbl, get_ResourceContext, 7),
    ROW(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_Source, 3),
    ROW(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_WebMessageAsJson, 4),
    ROW(ICoreWebView2WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, 5),
    ROW(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, 3),
    ROW(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel, 8),
    ROW(ICoreWebView2NavigationStartingEventArgsVtbl, get_NavigationId, 9),
    ROW(ICoreWebView2NavigationCompletedEventArgsVtbl, get_IsSuccess, 3),
    ROW(ICoreWebView2NavigationCompletedEventArgsVtbl, get_WebErrorStatus, 4),
    ROW(ICoreWebView2NavigationCompletedEventArgsVtbl, get_NavigationId, 5),
    ROW(ICoreWebView2ProcessFailedEventArgsVtbl, get_ProcessFailedKind, 3),
    ROW(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Uri, 3),
    ROW(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_NewWindow, 4),
    ROW(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_Handled, 6),
    ROW(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Handled, 7),
    ROW(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_WindowFeatures, 10),
    ROW(ICoreWebView2PermissionRequestedEventArgsVtbl, get_State, 6),
    ROW(ICoreWebView2PermissionRequestedEventArgsVtbl, put_State, 7),
    ROW(ICoreWebView2PermissionRequestedEventArgsVtbl, GetDeferral, 8),
    ROW(MessageHandlerVtbl, Invoke, 3),
};
#undef ROW

// Runs in the compiler, over a constexpr table. It stops at the first difference, so the failed
// assertion does not tell which row was wrong.
constexpr bool all_match() {
  for (const SlotRow& row : kSlots) {
    if (row.declared != row.published) return false;
  }
  return true;
}
// A mismatch breaks the build, before a test can call through a wrong slot.
static_assert(all_match(), "a declared method is not at its published vtable slot");

// Each vtable ends where the published interface ends.
static_assert(sizeof(ICoreWebView2EnvironmentVtbl) / sizeof(void*) == 8);
static_assert(sizeof(ICoreWebView2EnvironmentOptionsVtbl) / sizeof(void*) == 11);
static_assert(sizeof(ICoreWebView2EnvironmentOptions4Vtbl) / sizeof(void*) == 5);
static_assert(sizeof(ICoreWebView2CustomSchemeRegistrationVtbl) / sizeof(void*) == 10);
// The size is one more than the last slot: Close is 24, get_CoreWebView2 is 25, which makes 26
// entries. This also notices methods missing or added after the last row of the table, which no
// row would show.
static_assert(sizeof(ICoreWebView2ControllerVtbl) / sizeof(void*) == 26);
static_assert(sizeof(ICoreWebView2Controller2Vtbl) / sizeof(void*) == 28);
// The 28 entries of Controller2 and eight more. The table names only the first two of the eight,
// so the size vouches for the number of the others.
static_assert(sizeof(ICoreWebView2Controller3Vtbl) / sizeof(void*) == 36);
static_assert(sizeof(ICoreWebView2ProcessFailedEventArgsVtbl) / sizeof(void*) == 4);
static_assert(sizeof(ICoreWebView2Vtbl) / sizeof(void*) == 61);
static_assert(sizeof(ICoreWebView2SettingsVtbl) / sizeof(void*) == 21);
static_assert(sizeof(ICoreWebView2WebResourceRequestVtbl) / sizeof(void*) == 10);
static_assert(sizeof(ICoreWebView2WebResourceRequestedEventArgsVtbl) / sizeof(void*) == 8);
static_assert(sizeof(ICoreWebView2WebMessageReceivedEventArgsVtbl) / sizeof(void*) == 6);
static_assert(sizeof(ICoreWebView2NavigationStartingEventArgsVtbl) / sizeof(void*) == 10);
static_assert(sizeof(ICoreWebView2NavigationCompletedEventArgsVtbl) / sizeof(void*) == 6);
static_assert(sizeof(ICoreWebView2NewWindowRequestedEventArgsVtbl) / sizeof(void*) == 11);
static_assert(sizeof(ICoreWebView2PermissionRequestedEventArgsVtbl) / sizeof(void*) == 9);
// The colour crosses the interface as raw bytes, so both size and order count: alpha is the first
// byte and blue the last.
static_assert(sizeof(Color) == 4 && offsetof(Color, A) == 0 && offsetof(Color, B) == 3);
static_assert(sizeof(EventRegistrationToken) == 8);
// The runtime writes these enums through pointers as 32-bit values. A declared type of another
// size would leave bytes unset or let the write run past the variable.
static_assert(sizeof(WebResourceContext) == 4 && sizeof(PermissionState) == 4);
static_assert(sizeof(ProcessFailedKind) == 4 && sizeof(WebErrorStatus) == 4);

// Reads the reference count without changing it. AddRef and Release both return the new count, so
// an object with one reference goes to 2 and back to 1, and 1 is returned. The object must still
// be held by someone, or the Release would destroy it.
ULONG references(void* object) {
  as_unknown(object)->AddRef();
  return as_unknown(object)->Release();
}

// A handler answers its own id and IUnknown, nothing else, and Invoke
// reaches its body with the arguments as passed.
template <class Interface, class A, class B>
void check_handler(const GUID& iid, A first, B second) {
  // Both start at zero. The callers pass a second argument that is not null, so an Invoke that
  // never reached the body would show there even when the first argument is S_OK, which is zero
  // too.
  A seen_first{};
  B seen_second{};
  // The body writes to the two locals by reference. They are declared before the handler and so
  // outlive it.
  auto handler = Callback<Interface, A, B>::make(iid, [&](A a, B b) {
    seen_first = a;
    seen_second = b;
    return HRESULT(0x20001234);
  });
  Interface* face = handler.get();
  // The value has the failure bit clear and differs from S_OK, so the comparison shows that the
  // body's own result is returned and not a fixed S_OK.
  EXPECT_EQ(face->lpVtbl->Invoke(face, first, second), HRESULT(0x20001234));
  EXPECT_EQ(seen_first, first);
  EXPECT_EQ(seen_second, second);

  void* same = nullptr;
  // Calls go through the vtable, as the runtime makes them, and not through C++ members of the
  // handler. A successful QueryInterface adds a reference that the caller must release.
  ASSERT_EQ(face->lpVtbl->unknown.QueryInterface(face, iid, &same), S_OK);
  EXPECT_EQ(same, face);
  // One reference is held by handler, the other came from the query.
  EXPECT_EQ(references(face), 2u);
  face->lpVtbl->unknown.Release(face);
  ASSERT_EQ(face->lpVtbl->unknown.QueryInterface(face, IID_IUnknown, &same), S_OK);
  face->lpVtbl->unknown.Release(face);
  // Starts as something other than null, so the check below can tell that the failed query cleared
  // it, as COM demands.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(face->lpVtbl->unknown.QueryInterface(face, kIidWebView, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // Back at one: both successful queries were released and the refused one added nothing.
  EXPECT_EQ(references(face), 1u);
}

// Makes a pointer that is only passed on and compared. Nothing lives at the address, so it must
// not reach code that calls through it, not even for AddRef.
template <class T>
T* fake(std::uintptr_t value) {
  return reinterpret_cast<T*>(value);
}

// Runs check_handler over the handler interfaces. Completion handlers take an HRESULT and a
// result, event handlers take the sender and the event's arguments.
TEST(PlatformWebView2AbiTest, EveryHandlerAnswersThroughItsInterface) {
  // A failure code together with a pointer: the handler passes both on as they are and leaves it
  // to the body to judge them.
  check_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
      kIidEnvironmentCompletedHandler, E_FAIL, fake<ICoreWebView2Environment>(0x1000));
  check_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
      kIidControllerCompletedHandler, S_OK, fake<ICoreWebView2Controller>(0x2000));
  // The two addresses differ, so an argument that arrived in the other's place would fail the
  // comparison.
  check_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
      kIidWebMessageReceivedHandler, fake<ICoreWebView2>(0x3000),
      fake<ICoreWebView2WebMessageReceivedEventArgs>(0x3010));
  check_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
      kIidNavigationStartingHandler, fake<ICoreWebView2>(0x4000),
      fake<ICoreWebView2NavigationStartingEventArgs>(0x4010));
  check_handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationCompletedEventArgs*>(kIidNavigationCompletedHandler, fake<ICoreWebView2>(0x5000),
                                                            fake<ICoreWebView2NavigationCompletedEventArgs>(0x5010));
  check_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>(kIidWebResourceRequestedHandler,
                                                             fake<ICoreWebView2>(0x6000),
                                                             fake<ICoreWebView2WebResourceRequestedEventArgs>(0x6010));
  check_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
      kIidNewWindowRequestedHandler, fake<ICoreWebView2>(0x7000),
      fake<ICoreWebView2NewWindowRequestedEventArgs>(0x7010));
  check_handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2PermissionRequestedEventArgs*>(kIidPermissionRequestedHandler, fake<ICoreWebView2>(0x8000),
                                                            fake<ICoreWebView2PermissionRequestedEventArgs>(0x8010));
  // For LPCWSTR, EXPECT_EQ compares the pointers and not the text, so this shows that the string
  // is handed on without a copy.
  check_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(kIidExecuteScriptCompletedHandler, S_OK,
                                                                              L"{\"a\":1}");
  check_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      kIidAddScriptCompletedHandler, S_OK, L"script-1");
  check_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
      kIidProcessFailedHandler, fake<ICoreWebView2>(0x9000), fake<ICoreWebView2ProcessFailedEventArgs>(0x9010));
}

// Takes over a string that a COM getter returned. The caller owns such a string and must free it
// with CoTaskMemFree, which accepts null; a null string becomes an empty one. The pointer is
// passed by value, so the caller's variable still holds the old address and must be filled again
// before its next use.
std::wstring take(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  ::CoTaskMemFree(text);
  return copy;
}

// Reads the options as the runtime would, through raw vtable calls, first by the base interface
// and then by the one that carries the custom schemes. The later part empties both lists and
// counts references to see that nothing is still held.
TEST(PlatformWebView2AbiTest, TheOptionsCarryTheSchemeThroughBothInterfaces) {
  auto options = make_environment_options({.scheme = L"tarnwell-app", .language = L"de-DE"});
  // A borrowed pointer: get() adds no reference, as the count of 2 after the first query shows, so
  // options must stay alive while it is used.
  ICoreWebView2EnvironmentOptions* face = options.get();
  LPWSTR text = nullptr;
  ASSERT_EQ(face->lpVtbl->get_Language(face, &text), S_OK);
  EXPECT_EQ(take(text), L"de-DE");
  // The same version that the runtime lookup names as its lower limit when it refuses an older
  // runtime.
  ASSERT_EQ(face->lpVtbl->get_TargetCompatibleBrowserVersion(face, &text), S_OK);
  EXPECT_EQ(take(text), L"110.0.1587.40");
  ASSERT_EQ(face->lpVtbl->put_AdditionalBrowserArguments(face, L"--lang=de"), S_OK);
  ASSERT_EQ(face->lpVtbl->get_AdditionalBrowserArguments(face, &text), S_OK);
  EXPECT_EQ(take(text), L"--lang=de");
  // Starts as TRUE, the opposite of the expected answer, so a getter that wrote nothing would fail
  // the test.
  BOOL sign_on = TRUE;
  ASSERT_EQ(face->lpVtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(face, &sign_on), S_OK);
  EXPECT_EQ(sign_on, FALSE);

  auto schemes = options.query<ICoreWebView2EnvironmentOptions4>(kIidEnvironmentOptions4);
  ASSERT_TRUE(schemes);
  EXPECT_EQ(references(face), 2u);  // the query's reference is the same object's
  // Asking the second interface for the first must lead back to the same pointer; two unrelated
  // objects would not pass this.
  auto back = schemes.query<ICoreWebView2EnvironmentOptions>(kIidEnvironmentOptions);
  EXPECT_EQ(back.get(), face);
  // An id the object does not answer gives an empty pointer, which counts as false.
  EXPECT_FALSE(options.query<ICoreWebView2Settings>(kIidController));

  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  // The getter allocates an array and adds a reference to each registration in it. The caller has
  // to give back both.
  ASSERT_EQ(schemes->lpVtbl->GetCustomSchemeRegistrations(schemes.get(), &count, &registrations), S_OK);
  ASSERT_EQ(count, 1u);
  // Takes over the reference that came with the array, without adding one. The entry has to be
  // read before the array is freed; freeing the array does not release the objects in it.
  auto registration = Com<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[0]);
  ::CoTaskMemFree(registrations);
  ICoreWebView2CustomSchemeRegistration* scheme = registration.get();
  ASSERT_EQ(scheme->lpVtbl->get_SchemeName(scheme, &text), S_OK);
  EXPECT_EQ(take(text), L"tarnwell-app");
  // Both flags start as FALSE because TRUE is expected, so the getters have to write them.
  BOOL secure = FALSE;
  BOOL authority = FALSE;
  ASSERT_EQ(scheme->lpVtbl->get_TreatAsSecure(scheme, &secure), S_OK);
  ASSERT_EQ(scheme->lpVtbl->get_HasAuthorityComponent(scheme, &authority), S_OK);
  EXPECT_EQ(secure, TRUE);
  EXPECT_EQ(authority, TRUE);
  UINT32 origins = 0;
  LPWSTR* allowed = nullptr;
  // Here the strings and the array are separate allocations: take frees the string, then the array
  // is freed on its own.
  ASSERT_EQ(scheme->lpVtbl->GetAllowedOrigins(scheme, &origins, &allowed), S_OK);
  ASSERT_EQ(origins, 1u);
  EXPECT_EQ(take(allowed[0]), L"tarnwell-app://localhost");
  ::CoTaskMemFree(allowed);

  // Emptied, the list is handed out as no array at all.
  ASSERT_EQ(scheme->lpVtbl->SetAllowedOrigins(scheme, 0, nullptr), S_OK);
  // Both variables still hold the values of the earlier call, 1 and the address of the freed
  // array, so the getter must overwrite them even when there is nothing to return.
  ASSERT_EQ(scheme->lpVtbl->GetAllowedOrigins(scheme, &origins, &allowed), S_OK);
  EXPECT_EQ(origins, 0u);
  EXPECT_EQ(allowed, nullptr);
  // Replacing the list with an empty one makes the options release their registration.
  ASSERT_EQ(schemes->lpVtbl->SetCustomSchemeRegistrations(schemes.get(), 0, nullptr), S_OK);
  ASSERT_EQ(schemes->lpVtbl->GetCustomSchemeRegistrations(schemes.get(), &count, &registrations), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(registrations, nullptr);
  // Only registration still holds the object. A higher count would mean that the options or one of
  // the getters had kept a reference.
  EXPECT_EQ(references(scheme), 1u);
}

}  // namespace
}  // namespace platform::webview2
