#include "core/timer/timer.hpp"

#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "config/profiles/profile_records.hpp"
#include "core/notify/handle.hpp"
#include "feat/subscription/update_profile.hpp"
#include "logging/log.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/time.hpp"

namespace timer {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::timer";
using boost::asio::experimental::awaitable_operators::operator||;
using logging::LogCategory;
using Deadline = runtime::Clock::time_point;

// A delay this long (about a century) stands for one the clock cannot hold.
constexpr std::uint64_t kFarthestDelaySeconds = 100ULL * 365 * 24 * 3600;

class SystemClock final : public TimerClock {
 public:
  Deadline now() const override { return runtime::Clock::now(); }
  std::int64_t unix_seconds() const override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  }
  runtime::Task<void> sleep_until(Deadline deadline) const override { return runtime::sleep_until(deadline); }
};

Deadline deadline_after(Deadline now, std::uint64_t seconds) {
  return now + std::chrono::seconds(std::min(seconds, kFarthestDelaySeconds));
}

// Deadlines by key; the earliest first, ties in insertion order.
class DelayQueue {
 public:
  std::uint64_t insert(std::string uid, Deadline deadline) {
    const std::uint64_t key = next_key_++;
    entries_.emplace(key, Entry{std::move(uid), deadline});
    order_.emplace(deadline, key);
    return key;
  }
  void reset(std::uint64_t key, Deadline deadline) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    order_.erase({found->second.deadline, key});
    found->second.deadline = deadline;
    order_.emplace(deadline, key);
  }
  void remove(std::uint64_t key) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    order_.erase({found->second.deadline, key});
    entries_.erase(found);
  }
  std::optional<Deadline> earliest() const {
    if (order_.empty()) return std::nullopt;
    return order_.begin()->first;
  }
  // The uid of the earliest entry whose deadline has passed, taken out.
  std::optional<std::string> pop_expired(Deadline now) {
    if (order_.empty() || order_.begin()->first > now) return std::nullopt;
    const std::uint64_t key = order_.begin()->second;
    order_.erase(order_.begin());
    auto found = entries_.find(key);
    std::string uid = std::move(found->second.uid);
    entries_.erase(found);
    return uid;
  }

 private:
  struct Entry {
    std::string uid;
    Deadline deadline;
  };
  std::uint64_t next_key_ = 0;
  std::map<std::uint64_t, Entry> entries_;
  std::set<std::pair<Deadline, std::uint64_t>> order_;
};

struct TimerTask {
  std::optional<std::uint64_t> key;
  std::uint64_t interval = 0;  // minutes
  bool in_flight = false;
  bool retired = false;
};

struct TimerPlan {
  std::uint64_t interval = 0;  // minutes
  std::uint64_t delay = 0;     // seconds
};

std::map<std::string, TimerPlan> collect_plans(const IProfiles& list, bool initial, std::int64_t now) {
  std::map<std::string, TimerPlan> plans;
  for (const PrfItem& item : list.items.value_or(std::vector<PrfItem>{})) {
    if (!item.uid) continue;
    if (auto plan = item.timer_schedule(initial, now)) plans[item.uid->str()] = TimerPlan{plan->first, plan->second};
  }
  return plans;
}

runtime::Task<void> wait_for_resolve(const TimerDeps& deps) {
  const auto until = runtime::Clock::now() + std::chrono::seconds(5);
  while (!deps.resolve_done() && runtime::Clock::now() < until) {
    QN_LOG_DEBUG(LogCategory::Timer, "Waiting for resolve to be done...");
    co_await runtime::sleep(std::chrono::milliseconds(200));
  }
}

runtime::Task<Status> update_guarded(const TimerDeps& deps, const std::string& uid, bool& panicked) {
  try {
    co_return co_await deps.update(uid);
  } catch (...) {
    // A cancelled update (the runtime shutting down) is no panic: it unwinds.
    runtime::rethrow_if_cancellation();
    panicked = true;
  }
  co_return Status{};
}

runtime::Task<void> run_update(TimerDeps deps, std::string uid) {
  brookwend::Span span("async_task", kLogModule, logging::Level::Info);
  QN_LOG_DEBUG(LogCategory::Timer, "Running timer task for profile: {}", uid);
  handle::Handle::global().emit_event(handle::ProfileUpdateStarted{uid});
  bool panicked = false;
  Status updated = co_await update_guarded(deps, uid, panicked);
  if (panicked) {
    QN_LOG_ERROR(LogCategory::Timer, "Profile update worker panicked");
  } else if (!updated.ok()) {
    QN_LOG_FAILURE(LogCategory::Timer,
                   std::move(updated).error().context(fmt::format("Failed to update profile uid {}", uid)));
  } else {
    QN_LOG_DEBUG(LogCategory::Timer, "timer task completed for uid: {}", uid);
  }
  handle::Handle::global().emit_event(handle::ProfileUpdateCompleted{uid});
}

runtime::Task<void> run_task(TimerDeps deps, std::string uid, runtime::mpsc::Sender<TimerCommand> commands) {
  co_await wait_for_resolve(deps);
  co_await run_update(deps, uid);
  (void)commands.send(Finished{std::move(uid)});
}

class Scheduler {
 public:
  Scheduler(TimerDeps deps, runtime::mpsc::Sender<TimerCommand> own) : deps_(std::move(deps)), own_(std::move(own)) {}

  runtime::Task<void> run(runtime::mpsc::Receiver<TimerCommand> commands) {
    profiles_.emplace(co_await Config::profiles());
    for (;;) {
      std::optional<Deadline> next = initialised_ ? queue_.earliest() : std::nullopt;
      if (!next) {
        std::optional<TimerCommand> command = co_await commands.recv();
        if (!command) co_return;
        handle(std::move(*command));
        continue;
      }
      auto first = co_await (commands.recv() || deps_.clock->sleep_until(*next));
      if (first.index() == 1) {
        if (auto uid = queue_.pop_expired(deps_.clock->now())) start_task(*uid);
        continue;
      }
      std::optional<TimerCommand>& command = std::get<0>(first);
      if (!command) co_return;
      handle(std::move(*command));
    }
  }

 private:
  void handle(TimerCommand command) {
    if (auto* init = std::get_if<Init>(&command)) {
      if (!initialised_) {
        std::map<std::string, TimerPlan> plans =
            collect_plans(*profiles_->committed(), true, deps_.clock->unix_seconds());
        tasks_.clear();
        sync_tasks(plans);
        initialised_ = true;
        QN_LOG_INFO(LogCategory::Timer, "Timer initialization completed");
      }
      (void)std::move(init->reply).send(std::monostate{});
    } else if (auto* refresh = std::get_if<Refresh>(&command)) {
      std::map<std::string, TimerPlan> plans =
          collect_plans(*profiles_->committed(), false, deps_.clock->unix_seconds());
      if (initialised_) {
        sync_tasks(plans);
      } else {
        tasks_.clear();
        for (const auto& [uid, plan] : plans) tasks_[uid] = TimerTask{std::nullopt, plan.interval};
      }
      (void)std::move(refresh->reply).send(std::monostate{});
    } else if (auto* query = std::get_if<NextUpdateTime>(&command)) {
      (void)std::move(query->reply).send(next_update_time(query->uid));
    } else {
      on_update_finished(std::get<Finished>(command).uid);
    }
  }

  void sync_tasks(const std::map<std::string, TimerPlan>& plans) {
    retire_missing(plans);
    for (const auto& [uid, plan] : plans) {
      auto found = tasks_.find(uid);
      if (found == tasks_.end()) {
        const std::uint64_t key = queue_.insert(uid, deadline_after(deps_.clock->now(), plan.delay));
        QN_LOG_DEBUG(LogCategory::Timer, "Added timer task: uid={}, interval={}min, first fire in {}s", uid,
                     plan.interval, plan.delay);
        tasks_[uid] = TimerTask{key, plan.interval};
        continue;
      }
      TimerTask& task = found->second;
      task.retired = false;
      if (task.interval == plan.interval) continue;
      task.interval = plan.interval;
      if (task.key) {
        queue_.reset(*task.key, deadline_after(deps_.clock->now(), plan.delay));
      } else if (!task.in_flight) {
        task.key = queue_.insert(uid, deadline_after(deps_.clock->now(), plan.delay));
      }
      QN_LOG_DEBUG(LogCategory::Timer, "Updated timer task interval: uid={}, interval={}min, next fire in {}s", uid,
                   plan.interval, plan.delay);
    }
  }

  void retire_missing(const std::map<std::string, TimerPlan>& plans) {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (plans.contains(it->first)) {
        ++it;
        continue;
      }
      if (it->second.key) queue_.remove(*it->second.key);
      it->second.key.reset();
      if (it->second.in_flight) {
        it->second.retired = true;
        QN_LOG_DEBUG(LogCategory::Timer, "Retiring timer task once its in-flight update reports back: uid={}",
                     it->first);
        ++it;
      } else {
        QN_LOG_DEBUG(LogCategory::Timer, "Removed timer task for uid={}", it->first);
        it = tasks_.erase(it);
      }
    }
  }

  void start_task(const std::string& uid) {
    auto found = tasks_.find(uid);
    if (found == tasks_.end()) return;
    found->second.key.reset();
    if (found->second.in_flight) return;
    found->second.in_flight = true;
    QN_LOG_DEBUG(LogCategory::Timer, "Starting timer task: uid={}", uid);
    runtime::spawn(run_task(deps_, uid, own_));
  }

  void on_update_finished(const std::string& uid) {
    auto found = tasks_.find(uid);
    if (found == tasks_.end()) return;
    found->second.in_flight = false;
    if (found->second.retired) {
      tasks_.erase(found);
      QN_LOG_DEBUG(LogCategory::Timer, "Dropped retired timer task now that its update finished: uid={}", uid);
      return;
    }
    const std::uint64_t seconds =
        interval_seconds(found->second.interval).value_or(std::numeric_limits<std::uint64_t>::max());
    found->second.key = queue_.insert(uid, deadline_after(deps_.clock->now(), seconds));
  }

  std::optional<std::int64_t> next_update_time(const std::string& uid) const {
    auto found = tasks_.find(uid);
    if (found == tasks_.end() || found->second.retired) return std::nullopt;
    const ProfilesLayer::Snapshot latest = profiles_->latest();
    Result<const PrfItem*> item = latest->get_item(uid);
    if (!item.ok()) return std::nullopt;
    if (found->second.interval > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    std::optional<std::int64_t> updated;
    if ((*item)->updated && *(*item)->updated <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      updated = static_cast<std::int64_t>(*(*item)->updated);
    }
    return PrfItem::next_update_at(static_cast<std::int64_t>(found->second.interval), updated);
  }

  TimerDeps deps_;
  runtime::mpsc::Sender<TimerCommand> own_;
  std::optional<ProfilesLayer> profiles_;
  DelayQueue queue_;
  std::map<std::string, TimerTask> tasks_;
  bool initialised_ = false;
};

runtime::Task<void> run_scheduler(TimerDeps deps, runtime::mpsc::Sender<TimerCommand> own,
                                  runtime::mpsc::Receiver<TimerCommand> commands) {
  Scheduler scheduler(std::move(deps), std::move(own));
  co_await scheduler.run(std::move(commands));
}

template <class T, class Make>
runtime::Task<Result<T>> request(const runtime::mpsc::Sender<TimerCommand>& commands, Make make) {
  auto [reply, answer] = runtime::oneshot::channel<T>();
  Status sent = commands.send(make(std::move(reply)));
  if (!sent.ok()) co_return std::move(sent).error().context(std::string(kSchedulerStoppedText));
  Result<T> got = co_await answer.receive();
  if (!got.ok()) co_return Error(std::string(kSchedulerStoppedText));
  co_return got;
}

std::mutex probe_lock;
std::function<bool()>& resolve_probe() {
  static std::function<bool()> probe = [] { return true; };
  return probe;
}

}  // namespace

std::shared_ptr<const TimerClock> system_clock() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

void Timer::set_resolve_probe(std::function<bool()> resolve_done) {
  std::lock_guard guard(probe_lock);
  resolve_probe() = std::move(resolve_done);
}

Timer& Timer::global() {
  static Timer timer(
      TimerDeps{system_clock(),
                [](std::string uid) { return subscription::update_profile(std::move(uid), std::nullopt, false); },
                [] {
                  std::lock_guard guard(probe_lock);
                  return resolve_probe()();
                }},
      runtime::RuntimeHandle::current());
  return timer;
}

Timer::Timer(TimerDeps deps, runtime::RuntimeHandle runtime)
    : Timer(std::move(deps), runtime, runtime::mpsc::unbounded<TimerCommand>()) {}

Timer::Timer(TimerDeps deps, runtime::RuntimeHandle runtime, Channel channel) : commands_(channel.first) {
  runtime.spawn(run_scheduler(std::move(deps), std::move(channel.first), std::move(channel.second)));
}

runtime::Task<Status> Timer::init() {
  auto make = [](runtime::oneshot::Sender<std::monostate> reply) { return TimerCommand(Init{std::move(reply)}); };
  Result<std::monostate> done = co_await request<std::monostate>(commands_, make);
  if (!done.ok()) co_return std::move(done).error();
  co_return Status{};
}

runtime::Task<Status> Timer::refresh() {
  auto make = [](runtime::oneshot::Sender<std::monostate> reply) { return TimerCommand(Refresh{std::move(reply)}); };
  Result<std::monostate> done = co_await request<std::monostate>(commands_, make);
  if (!done.ok()) co_return std::move(done).error();
  co_return Status{};
}

runtime::Task<std::optional<std::int64_t>> Timer::next_update_time(std::string uid) {
  auto make = [uid](runtime::oneshot::Sender<std::optional<std::int64_t>> reply) {
    return TimerCommand(NextUpdateTime{uid, std::move(reply)});
  };
  Result<std::optional<std::int64_t>> answer = co_await request<std::optional<std::int64_t>>(commands_, make);
  if (!answer.ok()) co_return std::nullopt;
  co_return *answer;
}

}  // namespace timer
