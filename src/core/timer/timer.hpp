#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "error/result.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/task.hpp"

// The profile update timer: one scheduler task owns every profile's next
// update; the rest of the client talks to it through commands.
//
//   co_await timer::Timer::global().refresh();   // after saving the list
namespace timer {

inline constexpr std::string_view kSchedulerStoppedText = "profile timer scheduler stopped";

// The clocks of the scheduler: a monotonic one for the deadlines and the
// wall clock for the items' update times.
class TimerClock {
 public:
  virtual ~TimerClock() = default;
  virtual runtime::Clock::time_point now() const = 0;
  virtual std::int64_t unix_seconds() const = 0;
  // Completes once now() has reached the deadline; cancellable.
  virtual runtime::Task<void> sleep_until(runtime::Clock::time_point deadline) const = 0;
};
std::shared_ptr<const TimerClock> system_clock();

// What the scheduler and its runs use of the rest of the client.
struct TimerDeps {
  std::shared_ptr<const TimerClock> clock;
  // The timer's subscription update of one profile.
  std::function<runtime::Task<Status>(std::string uid)> update;
  // Start-up has finished; runs wait up to 5 s for it.
  std::function<bool()> resolve_done;
};

struct Init {
  runtime::oneshot::Sender<std::monostate> reply;
};
struct Refresh {
  runtime::oneshot::Sender<std::monostate> reply;
};
struct NextUpdateTime {
  std::string uid;
  runtime::oneshot::Sender<std::optional<std::int64_t>> reply;
};
struct Finished {
  std::string uid;
};
using TimerCommand = std::variant<Init, Refresh, NextUpdateTime, Finished>;

class Timer {
 public:
  // The process's timer: the system clocks and the subscription update,
  // its scheduler on the calling runtime. Start-up's probe is set before
  // the first use.
  static Timer& global();
  static void set_resolve_probe(std::function<bool()> resolve_done);

  // Starts the scheduler task on `runtime`.
  Timer(TimerDeps deps, runtime::RuntimeHandle runtime);

  // The first call schedules every profile that asks for automatic updates;
  // later calls only answer.
  runtime::Task<Status> init();
  // Re-reads the profile list; before init it only records the intervals.
  runtime::Task<Status> refresh();
  // Unix seconds of the profile's next update, or none.
  runtime::Task<std::optional<std::int64_t>> next_update_time(std::string uid);

 private:
  using Channel = std::pair<runtime::mpsc::Sender<TimerCommand>, runtime::mpsc::Receiver<TimerCommand>>;
  Timer(TimerDeps deps, runtime::RuntimeHandle runtime, Channel channel);

  runtime::mpsc::Sender<TimerCommand> commands_;
};

}  // namespace timer
