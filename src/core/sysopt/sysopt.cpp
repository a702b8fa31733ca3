/*
 * Turns the system proxy off and starts or stops the guard that can write it back. A clear enters
 * through reset, which either joins a clear already running or does the work itself: it takes both
 * locks, stops the guard, marks the records disabled and writes both settings on a blocking
 * thread. The result goes to the caller directly and to the joined clears through a watch channel.
 * The guard is stopped before the writes, or it could put the old proxy back.
 */
#include "core/sysopt/sysopt.hpp"

#include <exception>

#include <fmt/format.h>

#include "config/config.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"

namespace sysopt {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::sysopt";

struct TurnOffOutcome {
  Status proxy;
  Status pac;
};

// Braced initialisation evaluates left to right, so the proxy is written first, and a failed
// status there doesn't keep the PAC write from running.
TurnOffOutcome write_both_direct(const sysproxy::Sysproxy& proxy, const sysproxy::Autoproxy& pac) {
  return TurnOffOutcome{proxy.apply(), pac.apply()};
}

runtime::Task<TurnOffOutcome> turn_off_on_blocking_thread(sysproxy::Sysproxy proxy, sysproxy::Autoproxy pac) {
  auto job = [proxy = std::move(proxy), pac = std::move(pac)] { return write_both_direct(proxy, pac); };
  return runtime::spawn_blocking(std::move(job));
}

}  // namespace

// Clears the marker and hands the result to the clears that waited.
struct ClearFinish {
  Sysopt& sysopt;
  std::shared_ptr<runtime::watch::Sender<std::optional<Status>>> channel;
  std::optional<Status> result;
  // Running from a destructor, it also covers an exception or a destroyed coroutine; a marker left
  // set would make later clears wait for a result that never comes.
  ~ClearFinish() { sysopt.finish_clear(channel, std::move(result)); }
};

Sysopt& Sysopt::global() {
  static Sysopt* sysopt = new Sysopt();  // lives to the end of the process
  return *sysopt;
}

std::string Sysopt::effective_bypass(bool include_default, std::string_view custom) {
  if (custom.empty()) return std::string(DEFAULT_BYPASS);
  if (include_default) return fmt::format("{};{}", DEFAULT_BYPASS, custom);
  return std::string(custom);
}

std::chrono::seconds guard_interval(std::optional<std::uint64_t> duration) {
  std::uint64_t seconds = duration.value_or(30);
  return std::chrono::seconds(seconds == 0 ? 1 : static_cast<std::int64_t>(seconds));
}

runtime::Task<bool> stop_guard(sysproxy::GuardMonitor& guard) {
  guard.stop();
  bool stopped = co_await sysproxy::GuardMonitor::wait_stopped(guard.subscribe_idle(), kGuardWaitLimit);
  if (!stopped) {
    QN_LOG_WARN(LogCategory::Core, "the system proxy guard did not finish within {}",
                sysproxy::duration_text(kGuardWaitLimit));
  }
  co_return stopped;
}

runtime::Task<bool> Sysopt::stop_guard_and_wait() {
  auto held = co_await guard_lock.lock();
  co_return co_await stop_guard(guard);
}

runtime::Task<bool> Sysopt::refresh_guard() {
  QN_LOG_INFO(LogCategory::Core, "Refreshing system proxy guard...");
  Draft<IKestrin> layer = co_await Config::kestrin();
  auto settings = layer.latest();
  auto held = co_await guard_lock.lock();
  if (!settings->enable_system_proxy.value_or(false)) {
    QN_LOG_INFO(LogCategory::Core, "System proxy is disabled.");
    co_await stop_guard(guard);
    co_return true;
  }
  if (!settings->enable_proxy_guard.value_or(false)) {
    QN_LOG_INFO(LogCategory::Core, "System proxy guard is disabled.");
    co_await stop_guard(guard);
    co_return true;
  }
  const std::uint64_t duration = settings->proxy_guard_duration.value_or(30);
  QN_LOG_INFO(LogCategory::Core, "Updating system proxy with duration: {} seconds", duration);
  guard.set_interval(guard_interval(duration));
  QN_LOG_INFO(LogCategory::Core, "Starting system proxy guard...");
  if (!co_await guard.start()) {
    QN_LOG_WARN(LogCategory::Core, "the system proxy guard refused to start; a previous run has not finished");
  }
  while (guard.state() == sysproxy::GuardState::Pending) co_await runtime::sleep(std::chrono::milliseconds(10));
  // A refused start doesn't end the refresh by itself; the state once it is no longer pending
  // decides.
  co_return guard.state() != sysproxy::GuardState::Stopped;
}

runtime::Task<Status> turn_off(sysproxy::Sysproxy proxy, sysproxy::Autoproxy pac) {
  TurnOffOutcome outcome;
  try {
    // An exception from the job surfaces at this co_await and is turned into an error status, so
    // callers see one kind of failure.
    outcome = co_await turn_off_on_blocking_thread(std::move(proxy), std::move(pac));
  } catch (const std::exception& e) {
    co_return Error::from_exception(e, "the system proxy turn-off task did not finish");
  }
  if (!outcome.proxy.ok())
    QN_LOG_WARN(LogCategory::Core, "failed to turn the {} off: {:#}", "global proxy", outcome.proxy.error());
  if (!outcome.pac.ok()) QN_LOG_WARN(LogCategory::Core, "failed to turn the {} off: {:#}", "PAC", outcome.pac.error());
  if (!outcome.proxy.ok()) co_return outcome.proxy;
  co_return outcome.pac;
}

runtime::Task<Status> turn_off_checked(sysproxy::Sysproxy proxy, sysproxy::Autoproxy pac, sysproxy::GuardMonitor& guard,
                                       bool stopped_in_time) {
  // Passes copies, because the second turn-off below still needs both values.
  QN_CO_CHECK(co_await turn_off(proxy, pac));
  if (stopped_in_time) co_return Status{};
  // The guard may still run and write the old setting back after the turn-off.
  if (!co_await stop_guard(guard)) {
    QN_LOG_WARN(LogCategory::Core, "the system proxy guard did not finish within {}; disabling anyway",
                sysproxy::duration_text(kGuardWaitLimit));
  }
  // Runs whether or not the second wait succeeded, to overwrite what the guard may have written
  // since the first turn-off.
  co_return co_await turn_off(std::move(proxy), std::move(pac));
}

// Disarm wins over was_active: the guard gets an empty type and isn't started.
runtime::Task<void> restore_guard(sysproxy::GuardMonitor& guard, bool disarm, bool was_active) {
  if (disarm) {
    guard.set_guard_type(sysproxy::GuardType{});
    co_return;
  }
  if (!was_active) co_return;
  const bool started = co_await guard.start();
  if (!started) {
    QN_LOG_WARN(LogCategory::Core,
                "the system proxy guard refused to start again after a failed write; it is not running");
  }
}

runtime::Task<Status> Sysopt::reset() {
  std::shared_ptr<runtime::watch::Sender<std::optional<Status>>> running;
  std::shared_ptr<runtime::watch::Sender<std::optional<Status>>> own;
  {
    // Test and set happen under one lock, so two simultaneous calls can't both start a clear. The
    // block ends before the first co_await, so the mutex isn't held while suspended.
    std::lock_guard held(clear_lock_);
    if (clear_in_progress.load()) {
      running = running_clear_;
    } else {
      own = std::make_shared<runtime::watch::Sender<std::optional<Status>>>(std::nullopt);
      running_clear_ = own;
      clear_in_progress.store(true);
    }
  }
  if (running) {
    auto receiver = running->subscribe();
    while (!receiver.borrow()) {
      if (!(co_await receiver.changed()).ok()) break;
    }
    std::optional<Status> result = receiver.borrow();
    co_return result ? *result : Status{};
  }
  ClearFinish finish{*this, std::move(own), std::nullopt};
  finish.result = co_await reset_locked();
  // The value is copied out for the caller before finish is destroyed and moves the same result
  // into the channel.
  co_return *finish.result;
}

void Sysopt::finish_clear(const std::shared_ptr<runtime::watch::Sender<std::optional<Status>>>& channel,
                          std::optional<Status> result) {
  {
    // The marker is cleared before the result is sent: a call arriving in between starts its own
    // clear, while the waiters already hold their channel.
    std::lock_guard held(clear_lock_);
    running_clear_.reset();
    clear_in_progress.store(false);
  }
  channel->send(result ? std::move(result) : std::optional<Status>(Error("the system proxy clear was abandoned")));
}

runtime::Task<Status> Sysopt::reset_locked() {
  auto records_held = co_await records_lock.lock();
  auto guard_held = co_await guard_lock.lock();
  bool stopped = co_await stop_guard(guard);
  // The records themselves are what turn_off applies, so they are disabled first; they stay
  // disabled even if a write fails.
  records.proxy.enable = false;
  records.pac.enable = false;
  co_return co_await turn_off_checked(records.proxy, records.pac, guard, stopped);
}

// Takes the lock and releases it on return, so another writer may start right afterwards.
runtime::Task<void> Sysopt::wait_guard_stopped() { auto held = co_await records_lock.lock(); }

}  // namespace sysopt
