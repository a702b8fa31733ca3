#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/notify.hpp"
#include "runtime/task.hpp"
#include "runtime/watch.hpp"
#include "sysproxy/sysproxy.hpp"

// Keeps the system proxy at an expected record: once started, a task reads
// the setting at every interval and writes the expected record back when it
// differs. The monitor counts no failures; each check only logs. Callers
// hold their own lock around set_interval, set_guard_type, start and stop.
//
//   sysproxy::GuardMonitor guard(sysproxy::GuardType{}, std::chrono::seconds(30));
//   guard.set_guard_type(expected);
//   co_await guard.start();
//   guard.stop();
//   co_await sysproxy::GuardMonitor::wait_stopped(guard.subscribe_idle(), std::chrono::seconds(10));
namespace sysproxy {

// None (monostate), an expected manual proxy, or an expected PAC setting.
using GuardType = std::variant<std::monostate, Sysproxy, Autoproxy>;
std::string debug_text(const GuardType& type);

enum class GuardState : std::uint8_t { Running = 0, Stopped = 1, NeedRestart = 2, Pending = 3 };
std::string_view state_name(GuardState state);

// "30s", "1.5s".
std::string duration_text(std::chrono::nanoseconds duration);

class GuardMonitor {
 public:
  GuardMonitor(GuardType type, std::chrono::nanoseconds interval);

  void set_interval(std::chrono::nanoseconds interval);
  void set_guard_type(GuardType type);
  // True when a task was spawned; in NeedRestart it stops the old task and
  // waits 50 ms first. Runs on the runtime, which also runs the task.
  runtime::Task<bool> start();
  // Does not wait for the task.
  void stop();

  GuardState state() const { return static_cast<GuardState>(shared_->state.load()); }
  const GuardType& guard_type() const { return guard_type_; }
  std::chrono::nanoseconds interval() const { return interval_; }
  // The idle flag: true while no task exists.
  runtime::watch::Receiver<bool> subscribe_idle() const { return shared_->idle.subscribe(); }

  // True when no task exists before `limit` runs out; false when it runs
  // out or the monitor is gone.
  static runtime::Task<bool> wait_stopped(runtime::watch::Receiver<bool> idle, std::chrono::nanoseconds limit);

 private:
  struct Shared {
    std::atomic<std::uint8_t> state{static_cast<std::uint8_t>(GuardState::Stopped)};
    runtime::watch::Sender<bool> idle{true};
  };
  void set_state(GuardState state);
  static runtime::Task<void> run(GuardType type, std::chrono::nanoseconds interval, std::shared_ptr<Shared> shared,
                                 std::shared_ptr<runtime::Notify> stop_signal);

  GuardType guard_type_;
  std::chrono::nanoseconds interval_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  // One signal per task: a stop given while no task waited must not end
  // the next one.
  std::shared_ptr<runtime::Notify> stop_signal_ = std::make_shared<runtime::Notify>();
};

}  // namespace sysproxy
