#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <jsapi.h>

#include "profile_script/limits.hpp"

namespace profile_script::engine {

// Runs the work in an engine context on the engine's own thread that serves
// the calling thread, and waits for it; what the work throws is thrown here.
// That thread ends with the calling thread, or when the process exits,
// which first stops a run in progress. False, without running the work,
// when the engine cannot be started or the process is exiting.
bool with_engine(const std::function<void(JSContext*)>& work);

// The calling thread's engine context, made on its first use and destroyed
// when the thread ends. Null when the engine cannot be started.
JSContext* thread_context();

// Why the watchdog stopped a run.
enum class StopReason { None, TimeLimit, MemoryLimit };

// Interrupts the context's script once the run has gone past its wall time,
// or made the process's private memory grow by more than the run's memory
// limit. Once it has stopped a run it keeps interrupting whatever the run
// still tries to execute.
class Watchdog {
 public:
  Watchdog(JSContext* cx, const ScriptLimits& limits);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog();

  StopReason reason() const { return reason_.load(); }
  // Measures the memory now, on the run's thread; false when the run is over
  // its limit, which then stops it as the watch would.
  bool memory_within_limit();

 private:
  void watch(JSContext* cx, std::chrono::milliseconds limit);
  bool over_memory() const;
  void stop(JSContext* cx, StopReason reason);

  const std::uint64_t memory_start_;
  const std::uint64_t memory_limit_;
  JSContext* const cx_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<StopReason> reason_{StopReason::None};
  std::thread thread_;
};

// Drops the jobs a run left queued and collects the thread's garbage when
// the run is over, so a run leaves nothing behind for the next one.
class Collector {
 public:
  explicit Collector(JSContext* cx) : cx_(cx) {}
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;
  ~Collector();

 private:
  JSContext* cx_;
};

// One run: a new global object in a compartment of its own, entered for the
// lifetime of the run, under the time and heap limits. Lives on the stack of
// the context's thread.
class Run {
 public:
  Run(JSContext* cx, const ScriptLimits& limits);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  bool ready() const { return realm_.has_value(); }
  JSContext* cx() const { return cx_; }
  const ScriptLimits& limits() const { return limits_; }
  JS::HandleObject global() const { return global_; }

  // Evaluates source text, numbering its lines from `first_line`. False with
  // the failure to be read through failure_text().
  bool evaluate(std::string_view source, unsigned first_line, JS::MutableHandleValue out);
  // Runs the promise jobs queued so far and those they queue, until none is
  // left. False with the failure to be read through failure_text().
  bool drain_jobs();
  // False when the run is over its memory limit; failure_text() says so.
  bool memory_within_limit() { return watchdog_.memory_within_limit(); }
  // The text of the failure that ended the last engine call.
  std::string failure_text();

 private:
  JSContext* cx_;
  ScriptLimits limits_;
  Collector collector_;
  Watchdog watchdog_;
  JS::Rooted<JSObject*> global_;
  std::optional<JSAutoRealm> realm_;
};

}  // namespace profile_script::engine
