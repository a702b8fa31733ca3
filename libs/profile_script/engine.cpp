#include "profile_script/engine.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <js/ArrayBuffer.h>
#include <js/CompilationAndEvaluation.h>
#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/Modules.h>
#include <js/SourceText.h>

#include "platform/process_memory.hpp"
#include "profile_script/engine_thread.hpp"
#include "profile_script/job_queue.hpp"
#include "profile_script/js_text.hpp"

namespace profile_script::engine {

namespace {

// Native stack the engine may use before it throws "too much recursion"
// instead of overrunning the thread's stack.
constexpr std::size_t kNativeStackQuota = 1024 * 1024;

// How often the watchdog looks at the clock and the memory.
constexpr std::chrono::milliseconds kWatchInterval{2};

JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The engine of the process. It starts on first use and shuts down once the
// process is exiting and the last context is gone. Runs and checks use
// contexts on threads of the engine's own, one serving each calling thread,
// which the exit hook ends before the engine library's own statics go: the
// library may be loaded after a static runtime whose threads call it, and
// such threads end only after the library's statics. A context a thread
// made for itself (a benchmark's) ends with that thread, after the exit hook
// if need be. Never destroyed, as threads may end after every static is gone.
class ProcessEngine {
 public:
  static ProcessEngine& get() {
    static ProcessEngine* engine = new ProcessEngine();
    return *engine;
  }

  // True when the calling thread may make a context; counts it.
  bool open_context() {
    std::lock_guard lock(mutex_);
    if (!start_locked() || exiting_) return false;
    ++contexts_;
    return true;
  }
  void close_context() {
    std::lock_guard lock(mutex_);
    --contexts_;
    shut_down_if_done();
  }

  // A new engine thread for a calling thread; null when the engine cannot
  // start or the process is exiting.
  EngineThread* add_thread() {
    std::lock_guard lock(mutex_);
    if (!start_locked() || exiting_) return nullptr;
    return threads_.emplace_back(std::make_unique<EngineThread>()).get();
  }
  // Ends the engine thread of a calling thread that ends. Once the process
  // is exiting the exit ends it, and it stays for callers that still hold it.
  void retire(EngineThread* thread) {
    std::unique_ptr<EngineThread> ended;
    {
      std::lock_guard lock(mutex_);
      if (exiting_) return;
      auto it = std::find_if(threads_.begin(), threads_.end(), [&](const auto& t) { return t.get() == thread; });
      if (it == threads_.end()) return;
      ended = std::move(*it);
      threads_.erase(it);
    }
    // Joined here, without the lock its context's end takes.
  }

  bool exiting() const { return exiting_.load(); }

  // Stops what still runs and ends every engine thread, and with them their
  // contexts; the last context to go shuts the engine down.
  void exit() {
    std::vector<EngineThread*> ending;
    {
      std::lock_guard lock(mutex_);
      exiting_ = true;
      for (const auto& thread : threads_) ending.push_back(thread.get());
    }
    for (EngineThread* thread : ending) thread->end();
    std::lock_guard lock(mutex_);
    shut_down_if_done();
  }

 private:
  ProcessEngine() = default;

  bool start_locked();
  void shut_down_if_done() {
    if (!exiting_ || contexts_ != 0 || !started_) return;
    JS_ShutDown();
    started_ = false;
  }

  std::mutex mutex_;
  bool tried_ = false;
  bool started_ = false;
  std::atomic<bool> exiting_{false};
  std::size_t contexts_ = 0;
  std::vector<std::unique_ptr<EngineThread>> threads_;
};

// Tells the engine the process is exiting; made with the engine's start, so
// it runs before the statics that were there before the first script and
// before those of the engine library.
struct ExitHook {
  ExitHook() = default;
  ExitHook(const ExitHook&) = delete;
  ExitHook& operator=(const ExitHook&) = delete;
  ~ExitHook() { ProcessEngine::get().exit(); }
};

bool ProcessEngine::start_locked() {
  if (tried_) return started_;
  tried_ = true;
  started_ = JS_Init();
  // One array buffer stays below 2 GiB, instead of the engine's 8 GiB.
  if (started_) JS::SetLargeArrayBuffersEnabled(false);
  static const ExitHook hook;
  return started_;
}

// Per-thread engine state; the context's private pointer points here.
struct ThreadEngine {
  JSContext* cx = nullptr;
  std::atomic<bool> stop{false};
  JobQueue jobs;

  ThreadEngine() = default;
  ThreadEngine(const ThreadEngine&) = delete;
  ThreadEngine& operator=(const ThreadEngine&) = delete;
  ~ThreadEngine() {
    if (cx == nullptr) return;
    jobs.release();
    JS_DestroyContext(cx);
    ProcessEngine::get().close_context();
  }
};

thread_local ThreadEngine tls_engine;

ThreadEngine& state_of(JSContext* cx) { return *static_cast<ThreadEngine*>(JS_GetContextPrivate(cx)); }

// An exiting process stops every run, so that the exit can end the threads.
bool keep_running(JSContext* cx) { return !state_of(cx).stop.load() && !ProcessEngine::get().exiting(); }

// The engine thread that serves the calling thread; it ends with the caller.
struct Served {
  EngineThread* thread = nullptr;

  Served() = default;
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;
  ~Served() {
    if (thread != nullptr) ProcessEngine::get().retire(thread);
  }
};

thread_local Served tls_served;

// Scripts are not modules: import() gives a rejected promise.
bool refuse_import(JSContext* cx, JS::HandleValue, JS::HandleObject, JS::HandleObject) {
  JS_ReportErrorASCII(cx, "import() is not available in profile scripts");
  return false;
}

JSContext* make_context() {
  JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (cx == nullptr) return nullptr;
  if (!JS::InitSelfHostedCode(cx)) {
    JS_DestroyContext(cx);
    return nullptr;
  }
  JS_SetNativeStackQuota(cx, kNativeStackQuota);
  // A collection the heap outgrows is finished at once rather than let run
  // up to a margin short of the heap limit: a script that fills the heap then
  // meets "out of memory" soon, instead of spending its time in collections
  // that each free a little just below the limit.
  JS_SetGCParameter(cx, JSGC_SMALL_HEAP_INCREMENTAL_LIMIT, 100);
  JS_SetGCParameter(cx, JSGC_LARGE_HEAP_INCREMENTAL_LIMIT, 100);
  JS_SetContextPrivate(cx, &tls_engine);
  JS_AddInterruptCallback(cx, keep_running);
  tls_engine.jobs.attach(cx);
  JS::SetModuleDynamicImportHook(JS_GetRuntime(cx), refuse_import);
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

}  // namespace

bool with_engine(const std::function<void(JSContext*)>& work) {
  if (tls_served.thread == nullptr) tls_served.thread = ProcessEngine::get().add_thread();
  return tls_served.thread != nullptr && tls_served.thread->run(work);
}

JSContext* thread_context() {
  if (tls_engine.cx != nullptr) return tls_engine.cx;
  ProcessEngine& engine = ProcessEngine::get();
  if (!engine.open_context()) return nullptr;
  tls_engine.cx = make_context();
  if (tls_engine.cx == nullptr) engine.close_context();
  return tls_engine.cx;
}

Watchdog::Watchdog(JSContext* cx, const ScriptLimits& limits)
    : memory_start_(platform::process_private_bytes()), memory_limit_(limits.memory_bytes), cx_(cx) {
  state_of(cx).stop = false;
  thread_ = std::thread([this, cx, limit = limits.wall_time] { watch(cx, limit); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool Watchdog::memory_within_limit() {
  if (reason_.load() == StopReason::MemoryLimit) return false;
  if (!over_memory()) return true;
  stop(cx_, StopReason::MemoryLimit);
  return false;
}

void Watchdog::watch(JSContext* cx, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kWatchInterval, [this] { return done_; })) {
    if (reason_.load() != StopReason::None || ProcessEngine::get().exiting()) {
      JS_RequestInterruptCallback(cx);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      stop(cx, StopReason::TimeLimit);
    } else if (over_memory()) {
      stop(cx, StopReason::MemoryLimit);
    }
  }
}

bool Watchdog::over_memory() const {
  std::uint64_t now = platform::process_private_bytes();
  return now > memory_start_ && now - memory_start_ > memory_limit_;
}

void Watchdog::stop(JSContext* cx, StopReason reason) {
  StopReason none = StopReason::None;
  reason_.compare_exchange_strong(none, reason);
  state_of(cx).stop = true;
  JS_RequestInterruptCallback(cx);
}

Collector::~Collector() {
  state_of(cx_).jobs.clear();
  // A shrinking collection: the heap a large configuration made the run
  // grow goes back to the system rather than staying with the thread.
  JS::PrepareForFullGC(cx_);
  JS::NonIncrementalGC(cx_, JS::GCOptions::Shrink, JS::GCReason::API);
  state_of(cx_).stop = false;
}

Run::Run(JSContext* cx, const ScriptLimits& limits)
    : cx_(cx), limits_(limits), collector_(cx), watchdog_(cx, limits), global_(cx) {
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

bool Run::drain_jobs() {
  JobQueue& jobs = state_of(cx_).jobs;
  JS::RootedObject job(cx_);
  while ((job = jobs.take_next()) != nullptr) {
    if (state_of(cx_).stop.load() || !run_job(cx_, job)) return false;
  }
  return true;
}

std::string Run::failure_text() {
  switch (watchdog_.reason()) {
    case StopReason::TimeLimit:
      JS_ClearPendingException(cx_);
      return fmt::format("script stopped after running for {}", limit_text(limits_.wall_time));
    case StopReason::MemoryLimit:
      JS_ClearPendingException(cx_);
      return fmt::format("script stopped after using more than {} of memory", memory_text(limits_.memory_bytes));
    case StopReason::None:
      break;
  }
  return js_text::take_exception_text(cx_, "script stopped by the engine");
}

}  // namespace profile_script::engine
