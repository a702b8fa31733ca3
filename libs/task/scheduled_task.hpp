#pragma once

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "runtime/exceptions.hpp"
#include "runtime/notify.hpp"
#include "runtime/task.hpp"
#include "runtime/time.hpp"
#include "task/trigger.hpp"

namespace task {

using Clock = runtime::Clock;

struct PeriodicDeadline {
  Clock::time_point at;
  Trigger trigger = Trigger::Scheduled;
};
// Not yet scheduled: never counts as a deadline, but a schedule may treat
// it apart from "no periodic run".
struct Unscheduled {};
struct NoPeriodicRun {};
using NextPeriodic = std::variant<Unscheduled, NoPeriodicRun, PeriodicDeadline>;

// The runner's state, handed to the schedule's update step and its
// completion hook.
template <class State>
struct Schedule {
  NextPeriodic next_periodic;
  std::optional<Clock::time_point> pending_request;
  State state;
};

// The body threw: what the completion hook gets instead of an outcome.
struct Panicked {
  std::string what;
};
template <class Out>
using RunOutcome = std::variant<Out, Panicked>;

// Shared between the runner and the tasks that ask it for runs. The lock is
// held only to write or to take the request, never across a wait.
template <class Request>
class RequestSlot {
 public:
  // Edits the request under the lock; `edit(Request&)` returns whether the
  // runner should look again, which wakes it.
  template <class F>
  void update(F edit) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      wake = edit(request_);
    }
    if (wake) wakeup_.notify_one();
  }

  // Reads and clears the request.
  Request take() {
    std::lock_guard lock(mutex_);
    return std::exchange(request_, Request{});
  }

  runtime::Notify& wakeup() { return wakeup_; }

 private:
  std::mutex mutex_;
  Request request_{};
  runtime::Notify wakeup_;
};

// A long-lived task that runs `body` at a periodic deadline and on request,
// one run at a time. Requests made during a run wait in the slot.
template <class Request, class State, class Out>
struct ScheduledTask {
  NextPeriodic next_periodic;
  std::shared_ptr<RequestSlot<Request>> slot;
  State state{};
  // Applies what was taken from the slot.
  std::function<void(Request taken, Schedule<State>& schedule, Clock::time_point now)> update;
  std::function<runtime::Task<Out>(Trigger)> body;
  // Sets the next periodic deadline (or leaves none) after each run.
  std::function<void(Schedule<State>& schedule, Trigger trigger, const RunOutcome<Out>& outcome, Clock::time_point now)>
      complete;

  runtime::Task<void> run() && { return run_schedule(std::move(*this)); }

 private:
  static runtime::Task<void> run_schedule(ScheduledTask task);
};

namespace detail {

inline const PeriodicDeadline* deadline_of(const NextPeriodic& next) { return std::get_if<PeriodicDeadline>(&next); }

inline std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> request, const NextPeriodic& next) {
  const PeriodicDeadline* periodic = deadline_of(next);
  if (!periodic) return request;
  if (!request || periodic->at < *request) return periodic->at;
  return request;
}

template <class Out, class Body>
runtime::Task<RunOutcome<Out>> run_body(Body& body, Trigger trigger) {
  std::exception_ptr failure;
  try {
    co_return RunOutcome<Out>(std::in_place_index<0>, co_await body(trigger));
  } catch (...) {
    failure = std::current_exception();
  }
  // Cancellation is the runner being dropped: it ends the runner too.
  if (runtime::is_cancellation(failure)) std::rethrow_exception(failure);
  co_return RunOutcome<Out>(std::in_place_index<1>, Panicked{runtime::describe(failure)});
}

}  // namespace detail

template <class Request, class State, class Out>
runtime::Task<void> ScheduledTask<Request, State, Out>::run_schedule(ScheduledTask task) {
  using boost::asio::experimental::awaitable_operators::operator||;
  Schedule<State> schedule{std::move(task.next_periodic), std::nullopt, std::move(task.state)};
  for (;;) {
    Request taken = task.slot->take();
    task.update(std::move(taken), schedule, Clock::now());
    auto now = Clock::now();
    auto deadline = detail::earliest(schedule.pending_request, schedule.next_periodic);
    if (!deadline) {
      co_await task.slot->wakeup().notified();
      continue;
    }
    if (*deadline > now) {
      co_await (runtime::sleep_until(*deadline) || task.slot->wakeup().notified());
      continue;
    }
    Trigger trigger = Trigger::Requested;
    if (const PeriodicDeadline* periodic = detail::deadline_of(schedule.next_periodic);
        periodic && periodic->at <= now) {
      trigger = periodic->trigger;
      schedule.next_periodic = NoPeriodicRun{};
    }
    if (schedule.pending_request && *schedule.pending_request <= now) {
      schedule.pending_request.reset();
      trigger = Trigger::Requested;
    }
    auto outcome = co_await detail::run_body<Out>(task.body, trigger);
    task.complete(schedule, trigger, outcome, Clock::now());
  }
}

// The plain schedule: requesters ask for a run at an instant and the
// earliest asked instant counts.
using PlainRequest = std::optional<Clock::time_point>;

// Asks for a run at `at`; wakes the runner only when that moved the
// requested instant earlier.
void request_run(RequestSlot<PlainRequest>& slot, Clock::time_point at);

template <class State>
void apply_plain_request(PlainRequest taken, Schedule<State>& schedule, Clock::time_point) {
  if (!taken) return;
  if (!schedule.pending_request || *taken < *schedule.pending_request) schedule.pending_request = taken;
}

}  // namespace task
