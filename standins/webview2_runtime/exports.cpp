// The runtime DLL's entry points: the environment's creation the client's
// lookup calls, and what the tests read back.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/windows/webview2_abi.hpp"
#include "webview2_runtime/com_base.hpp"
#include "webview2_runtime/family.hpp"
#include "webview2_runtime/objects.hpp"
#include "webview2_runtime/rules.hpp"
#include "webview2_runtime/text.hpp"

namespace webview2_standin {
namespace {

namespace wv = platform::webview2;

// Ids start at 1, because the counter is incremented before it is read.
std::atomic<std::uint64_t> next_family{0};

// The custom schemes of the client's options (ICoreWebView2EnvironmentOptions4).
void read_schemes(IUnknown* options, SchemeMap& schemes) {
  if (!options) return;
  wv::ICoreWebView2EnvironmentOptions4* four = nullptr;
  // Options that do not offer this interface are no error: the scheme map simply stays empty.
  if (FAILED(options->QueryInterface(wv::kIidEnvironmentOptions4, reinterpret_cast<void**>(&four))) || !four) return;
  UINT32 count = 0;
  wv::ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  // The array, its registrations and their names are the caller's to free. A registration whose
  // name cannot be read adds no scheme but is released all the same.
  if (SUCCEEDED(four->lpVtbl->GetCustomSchemeRegistrations(four, &count, &registrations)) && registrations) {
    for (UINT32 i = 0; i < count; ++i) {
      wv::ICoreWebView2CustomSchemeRegistration* registration = registrations[i];
      LPWSTR name = nullptr;
      if (SUCCEEDED(registration->lpVtbl->get_SchemeName(registration, &name)) && name) schemes.add(utf8(name));
      ::CoTaskMemFree(name);
      registration->lpVtbl->unknown.Release(registration);
    }
    ::CoTaskMemFree(registrations);
  }
  four->lpVtbl->unknown.Release(four);
}

// Splits the comma-separated variable into a set. Empty pieces are dropped, so "A,,B" gives A and
// B, and an unset variable gives no faults.
std::set<std::string> faults_asked() {
  std::set<std::string> faults;
  const char* list = std::getenv("QUENOR_TEST_WEBVIEW2_FAULTS");
  std::stringstream names(list ? list : "");
  for (std::string name; std::getline(names, name, ',');) {
    if (!name.empty()) faults.insert(name);
  }
  return faults;
}

// Returns before the browser has answered. A failure found here is told by the return value alone
// and the handler is not called; after S_OK the outcome comes through the handler.
HRESULT create_environment(IUnknown* options, wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  const char* endpoint = std::getenv("QUENOR_TEST_WEBVIEW2_DEVTOOLS");
  if (!endpoint || !*endpoint) {
    std::fprintf(stderr, "webview2 stand-in: QUENOR_TEST_WEBVIEW2_DEVTOOLS names no DevTools endpoint\n");
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  auto family = std::make_shared<Family>();
  family->id = ++next_family;
  family->thread = ::GetCurrentThreadId();
  family->queue = thread_queue();
  if (!family->queue) return HRESULT_FROM_WIN32(::GetLastError());
  family->faults = faults_asked();
  read_schemes(options, family->schemes);
  // Balanced by the Release on both the failure and the success path of ready.
  handler->lpVtbl->unknown.AddRef(handler);
  // Held by the connection's first answer only; the environment holds it after.
  auto pending = std::make_shared<std::shared_ptr<Family>>(family);
  // The family owns the link and the link owns these handlers, so they refer to the family weakly;
  // a lasting strong reference would be a cycle that keeps both alive.
  std::weak_ptr<Family> weak = family;
  std::weak_ptr<UiQueue> queue = family->queue;
  DevToolsLink::Handlers handlers;
  handlers.ready = [pending, handler](const std::string& browser, const std::string& error) {
    // Moving the family out empties the holder, so a second call would find null and return.
    std::shared_ptr<Family> made = std::move(*pending);
    if (!made) return;
    if (!error.empty()) {
      std::fprintf(stderr, "webview2 stand-in: %s\n", error.c_str());
      handler->lpVtbl->Invoke(handler, HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED), nullptr);
      handler->lpVtbl->unknown.Release(handler);
      return;
    }
    made->version = browser.substr(browser.find('/') + 1);
    auto* environment = new EnvironmentObject(made);
    handler->lpVtbl->Invoke(handler, S_OK, environment->face());
    handler->lpVtbl->unknown.Release(handler);
    // Drops the reference held since creation, so the environment outlives the handler's call only
    // if the client took its own.
    environment->release();
  };
  handlers.event = [weak](const std::string& method, const boost::json::object& params, const std::string& session) {
    if (auto owner = weak.lock()) owner->dispatch(method, params, session);
  };
  handlers.closed = [weak] {
    if (auto owner = weak.lock()) owner->browser_exited();
  };
  family->link = DevToolsLink::open(
      endpoint,
      [queue](std::function<void()> work) {
        // Work for a thread whose queue is gone is dropped.
        if (auto target = queue.lock()) target->post(std::move(work));
      },
      std::move(handlers));
  return S_OK;
}

}  // namespace
}  // namespace webview2_standin

extern "C" {

// Only the options and the handler are used; the unnamed arguments are accepted and ignored.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, std::int32_t, PCWSTR, IUnknown* options,
    platform::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return webview2_standin::create_environment(options, handler);
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  // Counts the objects of all environments, so a single one still held anywhere keeps the answer
  // at S_FALSE.
  return webview2_standin::live_object_count() == 0 ? S_OK : S_FALSE;
}

// For the tests: how many of the objects handed out are alive, and every
// rule broken so far (the text's length; `size` bytes of it copied).
__declspec(dllexport) long StandinLiveObjects() { return webview2_standin::live_object_count(); }

// The return value is the full length even when less was copied, so a caller can ask with a null
// buffer first. For a text of 12 bytes a size of 5 copies 4 and the terminator; the whole text
// needs 13.
__declspec(dllexport) int StandinBrokenRules(char* buffer, int size) {
  std::string text = webview2_standin::rules::all_broken();
  if (buffer && size > 0) {
    std::size_t copied = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<int>(text.size());
}
}
