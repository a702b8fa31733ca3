#include "profile_script/engine.hpp"

#include <fmt/format.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Initialization.h>
#include <js/SourceText.h>

#include "profile_script/js_text.hpp"

namespace profile_script::engine {

namespace {

// Native stack the engine may use before it throws "too much recursion"
// instead of overrunning the thread's stack.
constexpr std::size_t kNativeStackQuota = 1024 * 1024;

JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Per-thread engine state; the context's private pointer points here.
struct ThreadEngine {
  JSContext* cx = nullptr;
  std::atomic<bool> stop{false};

  ThreadEngine() = default;
  ThreadEngine(const ThreadEngine&) = delete;
  ThreadEngine& operator=(const ThreadEngine&) = delete;
  ~ThreadEngine() {
    if (cx != nullptr) JS_DestroyContext(cx);
  }
};

thread_local ThreadEngine tls_engine;

ThreadEngine& state_of(JSContext* cx) { return *static_cast<ThreadEngine*>(JS_GetContextPrivate(cx)); }

bool keep_running(JSContext* cx) { return !state_of(cx).stop.load(); }

JSContext* make_context() {
  JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (cx == nullptr) return nullptr;
  if (!JS::InitSelfHostedCode(cx)) {
    JS_DestroyContext(cx);
    return nullptr;
  }
  JS_SetNativeStackQuota(cx, kNativeStackQuota);
  JS_SetContextPrivate(cx, &tls_engine);
  JS_AddInterruptCallback(cx, keep_running);
  return cx;
}

JSObject* new_global(JSContext* cx) {
  JS::RealmOptions options;
  options.creationOptions().setNewCompartmentAndZone();
  JS::Rooted<JSObject*> global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global) return nullptr;
  JSAutoRealm realm(cx, global);
  if (!JS::InitRealmStandardClasses(cx)) return nullptr;
  return global;
}

// The engine of the process: started once, shut down at exit after the
// threads' contexts are gone (thread-local contexts end before statics do),
// so the engine's own threads and locks are released before its library's
// statics are destroyed.
struct ProcessEngine {
  bool started = JS_Init();
  ProcessEngine() = default;
  ProcessEngine(const ProcessEngine&) = delete;
  ProcessEngine& operator=(const ProcessEngine&) = delete;
  ~ProcessEngine() {
    if (started) JS_ShutDown();
  }
};

}  // namespace

bool start() {
  static const ProcessEngine engine;
  return engine.started;
}

JSContext* thread_context() {
  if (tls_engine.cx != nullptr) return tls_engine.cx;
  if (!start()) return nullptr;
  tls_engine.cx = make_context();
  return tls_engine.cx;
}

Watchdog::Watchdog(JSContext* cx, std::chrono::milliseconds limit) {
  state_of(cx).stop = false;
  thread_ = std::thread([this, cx, limit] { watch(cx, limit); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Watchdog::watch(JSContext* cx, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (wake_.wait_for(lock, limit, [this] { return done_; })) return;
  fired_ = true;
  state_of(cx).stop = true;
  JS_RequestInterruptCallback(cx);
}

Collector::~Collector() {
  JS_GC(cx_);
  state_of(cx_).stop = false;
}

Run::Run(JSContext* cx, const ScriptLimits& limits)
    : cx_(cx), wall_time_(limits.wall_time), collector_(cx), watchdog_(cx, limits.wall_time), global_(cx) {
  JS_SetGCParameter(cx, JSGC_MAX_BYTES, limits.heap_bytes);
  global_ = new_global(cx);
  if (global_) realm_.emplace(cx, global_);
}

bool Run::evaluate(std::string_view source, unsigned first_line, JS::MutableHandleValue out) {
  JS::CompileOptions options(cx_);
  options.setFileAndLine("profile script", first_line);
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx_, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return false;
  return JS::Evaluate(cx_, options, text, out);
}

std::string Run::failure_text() {
  if (watchdog_.fired()) {
    JS_ClearPendingException(cx_);
    return fmt::format("script stopped after running for {}", limit_text(wall_time_));
  }
  return js_text::take_exception_text(cx_, "script stopped by the engine");
}

}  // namespace profile_script::engine

namespace profile_script {

std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
  return fmt::format("{}ms", limit.count());
}

}  // namespace profile_script
