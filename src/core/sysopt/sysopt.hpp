#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"
#include "runtime/watch.hpp"
#include "sysproxy/guard.hpp"
#include "sysproxy/sysproxy.hpp"

// The state of the system-proxy writer: the records last written and the
// process's one guard, each behind its own asynchronous lock (records lock
// before guard lock). Every write and clear holds the records lock from start
// to end; every guard call is made with the guard lock held.
namespace sysopt {

struct ClearFinish;

inline constexpr std::string_view DEFAULT_BYPASS =
    "localhost;127.*;192.168.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;"
    "172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;*.local;<local>";

inline constexpr std::chrono::seconds kGuardWaitLimit{10};

struct Records {
  sysproxy::Sysproxy proxy;
  sysproxy::Autoproxy pac;
};

class Sysopt {
 public:
  static Sysopt& global();

  // The default list alone for an empty custom text, else the default list
  // and the custom text, or the custom text alone without the defaults.
  static std::string effective_bypass(bool include_default, std::string_view custom);

  // Stops the guard, or sets its interval and starts it, as the settings
  // ask; true unless a start left it stopped.
  runtime::Task<bool> refresh_guard();
  runtime::Task<bool> stop_guard_and_wait();
  // Both settings direct, the guard stopped, the records disabled. A clear
  // that finds one running waits for it and returns its result.
  runtime::Task<Status> reset();
  // Returns once no write or clear holds the records lock.
  runtime::Task<void> wait_guard_stopped();

  runtime::Mutex records_lock;
  Records records;  // under records_lock
  runtime::Mutex guard_lock;
  sysproxy::GuardMonitor guard{sysproxy::GuardType{}, std::chrono::seconds(30)};  // under guard_lock
  std::atomic<bool> clear_in_progress{false};

 private:
  friend struct ClearFinish;
  runtime::Task<Status> reset_locked();
  void finish_clear(const std::shared_ptr<runtime::watch::Sender<std::optional<Status>>>& channel,
                    std::optional<Status> result);

  std::mutex clear_lock_;  // the running clear's result channel
  std::shared_ptr<runtime::watch::Sender<std::optional<Status>>> running_clear_;
};

// GuardMonitor::stop, then a wait of up to 10 s for its task; false (and a
// warning) when it did not end in time. The guard lock is held.
runtime::Task<bool> stop_guard(sysproxy::GuardMonitor& guard);
// Both direct writes on one blocking task, the second also after a failed
// first; the first failure.
runtime::Task<Status> turn_off(sysproxy::Sysproxy proxy, sysproxy::Autoproxy pac);
// turn_off, and once more after a second guard wait when the guard had not
// stopped in time.
runtime::Task<Status> turn_off_checked(sysproxy::Sysproxy proxy, sysproxy::Autoproxy pac, sysproxy::GuardMonitor& guard,
                                       bool stopped_in_time);
// After a failed write: disarm sets the guard type None; else an active
// guard is started again.
runtime::Task<void> restore_guard(sysproxy::GuardMonitor& guard, bool disarm, bool was_active);

// The guard's interval from proxy_guard_duration (30 s unset, 0 as 1 s).
std::chrono::seconds guard_interval(std::optional<std::uint64_t> duration);

}  // namespace sysopt
