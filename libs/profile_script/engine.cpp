#include "profile_script/engine.hpp"

#include <algorithm>
#include <atomic>
#include <string>

#include <fmt/format.h>

#include "platform/process_memory.hpp"
#include "profile_script/js_text.hpp"

namespace profile_script::engine {

namespace {

// Reading the process's memory takes a system call: done at most this
// often, where a poll comes every few tens of microseconds.
constexpr std::chrono::milliseconds kMemoryCheckInterval{2};

// Set once the process exits: every run still going stops at its next
// poll, so that the threads running them can end.
constinit std::atomic<bool> exiting{false};

// Made with the first run, so it goes before the statics that were there
// before it (a runtime whose threads run scripts), and tells the runs the
// process is exiting before those statics wait for their threads.
struct ExitHook {
  ExitHook() = default;
  ExitHook(const ExitHook&) = delete;
  ExitHook& operator=(const ExitHook&) = delete;
  ~ExitHook() { exiting = true; }
};

// Scripts are not modules: import() gives a promise rejected with this.
JSModuleDef* refuse_import(JSContext* cx, const char*, void*) {
  js_text::throw_error(cx, "import() is not available in profile scripts");
  return nullptr;
}

// The class the engine gives proxies is not among its public names: read
// off a proxy made before the script could replace Proxy.
JSClassID proxy_class_of(JSContext* cx) {
  constexpr std::string_view kProxy = "new Proxy({}, {})";
  OwnedValue proxy(cx, JS_Eval(cx, kProxy.data(), kProxy.size(), "profile script", JS_EVAL_TYPE_GLOBAL));
  if (proxy.is_exception()) {
    js_text::clear_exception(cx);
    return 0;
  }
  return JS_GetClassID(proxy.get());
}

std::uint64_t polls_for(std::uint64_t iterations) {
  return std::max<std::uint64_t>(1, iterations / kEngineStepsPerPoll);
}

}  // namespace

Run::Run(const ScriptLimits& limits)
    : limits_(limits),
      deadline_(std::chrono::steady_clock::now() + limits.wall_time),
      next_memory_check_(std::chrono::steady_clock::now()),
      memory_start_(platform::process_private_bytes()),
      polls_left_(polls_for(limits.loop_iterations)) {
  static const ExitHook hook;
  if (exiting.load()) return;
  rt_ = JS_NewRuntime();
  if (rt_ == nullptr) return;
  JS_SetMemoryLimit(rt_, limits.heap_bytes);
  JS_SetInterruptHandler(rt_, interrupt, this);
  JS_SetModuleLoaderFunc(rt_, nullptr, refuse_import, nullptr);
  cx_ = JS_NewContext(rt_);
  if (cx_ == nullptr) return;
  JS_SetContextOpaque(cx_, this);
  proxy_class_ = proxy_class_of(cx_);
}

Run::~Run() {
  if (cx_ != nullptr) JS_FreeContext(cx_);
  // Frees the jobs still queued as well.
  if (rt_ != nullptr) JS_FreeRuntime(rt_);
}

OwnedValue Run::evaluate(std::string_view source, int lines_before) {
  lines_before_ = lines_before;
  // The engine reads the text up to a terminating zero.
  std::string text(source);
  return OwnedValue(cx_, JS_Eval(cx_, text.c_str(), text.size(), "profile script", JS_EVAL_TYPE_GLOBAL));
}

bool Run::drain_jobs() {
  JSContext* job_cx = nullptr;
  int ran = 0;
  while ((ran = JS_ExecutePendingJob(rt_, &job_cx)) > 0) {
    if (reason_ != StopReason::None) return false;
  }
  return ran == 0;
}

bool Run::within_limits() { return !over_limits(); }

bool Run::memory_within_limit() {
  if (reason_ == StopReason::MemoryLimit) return false;
  if (!over_memory()) return true;
  stop(StopReason::MemoryLimit);
  return false;
}

std::string Run::failure_text() {
  switch (reason_) {
    case StopReason::TimeLimit:
      js_text::clear_exception(cx_);
      return fmt::format("script stopped after running for {}", limit_text(limits_.wall_time));
    case StopReason::MemoryLimit:
      js_text::clear_exception(cx_);
      return fmt::format("script stopped after using more than {} of memory", memory_text(limits_.memory_bytes));
    case StopReason::IterationLimit:
      js_text::clear_exception(cx_);
      return fmt::format("script stopped after {} loop iterations", limits_.loop_iterations);
    case StopReason::Exiting:
    case StopReason::None:
      break;
  }
  return js_text::take_exception_text(cx_, lines_before_, "script stopped by the engine");
}

// The engine's poll, once per kEngineStepsPerPoll of its steps: each poll
// counts those steps against the iteration limit. Non-zero stops the
// script with an error it cannot catch.
int Run::interrupt(JSRuntime*, void* opaque) {
  Run& run = *static_cast<Run*>(opaque);
  if (run.polls_left_ > 0 && --run.polls_left_ == 0) run.stop(StopReason::IterationLimit);
  return run.over_limits() ? 1 : 0;
}

bool Run::over_limits() {
  if (reason_ != StopReason::None) return true;
  if (exiting.load()) {
    stop(StopReason::Exiting);
    return true;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline_) {
    stop(StopReason::TimeLimit);
    return true;
  }
  if (now < next_memory_check_) return false;
  next_memory_check_ = now + kMemoryCheckInterval;
  if (!over_memory()) return false;
  stop(StopReason::MemoryLimit);
  return true;
}

bool Run::over_memory() const {
  std::uint64_t now = platform::process_private_bytes();
  return now > memory_start_ && now - memory_start_ > limits_.memory_bytes;
}

void Run::stop(StopReason reason) {
  if (reason_ == StopReason::None) reason_ = reason;
}

}  // namespace profile_script::engine
