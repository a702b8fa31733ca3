#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <quickjs.h>

#include "profile_script/limits.hpp"
#include "profile_script/log_function.hpp"
#include "profile_script/owned_value.hpp"

// The engine's side over QuickJS. Every run or check is a Run: an engine
// runtime and context of its own on the calling thread, under the run's
// limits, freed when it ends, so nothing of one run reaches the next.
//
//   Run run(limits);
//   if (!run.ready()) ...;
//   OwnedValue value = run.evaluate(source, 0);
//   if (value.is_exception() || !run.drain_jobs()) ... run.failure_text() ...;
namespace profile_script::engine {

// Why the run was stopped from outside the script.
enum class StopReason { None, TimeLimit, MemoryLimit, IterationLimit, Exiting };

class Run {
 public:
  explicit Run(const ScriptLimits& limits);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run();

  // False when the engine could not be started or the process is exiting.
  bool ready() const { return cx_ != nullptr; }
  JSContext* cx() const { return cx_; }
  const ScriptLimits& limits() const { return limits_; }
  // What the run's scripts have written through __kestrin_log__.
  ScriptLog& log() { return log_; }
  // The engine's class of proxy objects, found before any script ran.
  JSClassID proxy_class() const { return proxy_class_; }

  // Evaluates source text as a script of the global scope; its lines are
  // counted in error texts after the first `lines_before` lines of the text.
  // An exception value on failure, to be read through failure_text().
  OwnedValue evaluate(std::string_view source, int lines_before);
  // Runs the promise jobs queued so far and those they queue, until none is
  // left. False with the failure to be read through failure_text().
  bool drain_jobs();
  // False when the run is over one of its limits, which then stops it;
  // failure_text() says which. For work of the client's own between the
  // script's steps (the conversions), which the engine's own checks miss.
  bool within_limits();
  // Measures the memory now; false when the run is over its limit, which
  // then stops it as a poll would.
  bool memory_within_limit();
  // The text of the failure that ended the last engine call.
  std::string failure_text();

  // The run a context belongs to.
  static Run& of(JSContext* cx) { return *static_cast<Run*>(JS_GetContextOpaque(cx)); }

 private:
  static int interrupt(JSRuntime* rt, void* opaque);
  bool over_limits();
  bool over_memory() const;
  void stop(StopReason reason);

  ScriptLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point next_memory_check_;
  const std::uint64_t memory_start_;
  std::uint64_t polls_left_;
  StopReason reason_ = StopReason::None;
  int lines_before_ = 0;
  JSClassID proxy_class_ = 0;
  ScriptLog log_;
  JSRuntime* rt_ = nullptr;
  JSContext* cx_ = nullptr;
};

}  // namespace profile_script::engine
