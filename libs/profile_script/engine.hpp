#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <jsapi.h>

#include "profile_script/limits.hpp"

namespace profile_script::engine {

// Starts the engine for the process; later calls do nothing. Run scripts
// call it themselves; the program entry may call it early on the main thread.
bool start();

// The calling thread's engine context, made on its first use and destroyed
// when the thread ends. Null when the engine cannot be started.
JSContext* thread_context();

// Interrupts the context's script once the limit has passed.
class Watchdog {
 public:
  Watchdog(JSContext* cx, std::chrono::milliseconds limit);
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog();
  bool fired() const { return fired_.load(); }

 private:
  void watch(JSContext* cx, std::chrono::milliseconds limit);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// Collects the thread's garbage when a run is over, so a run leaves nothing
// behind for the next one.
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
  JS::HandleObject global() const { return global_; }

  // Evaluates source text, numbering its lines from `first_line`. False with
  // the failure to be read through failure_text().
  bool evaluate(std::string_view source, unsigned first_line, JS::MutableHandleValue out);
  // The text of the failure that ended the last engine call.
  std::string failure_text();

 private:
  JSContext* cx_;
  std::chrono::milliseconds wall_time_;
  Collector collector_;
  Watchdog watchdog_;
  JS::Rooted<JSObject*> global_;
  std::optional<JSAutoRealm> realm_;
};

}  // namespace profile_script::engine
