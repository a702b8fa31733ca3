#include <fmt/format.h>

#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/manager/lifecycle/mixed_port_fallback.hpp"
#include "logging/log.hpp"
#include "runtime/time.hpp"
#include "task/retry.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager";
constexpr std::uint64_t kInitAttempts = 4;
// How long a launch attempt waits for a configuration update that holds the
// update flag before it counts as failed: an update at launch (the first
// profile refresh) must not leave the client without a core.
constexpr std::chrono::seconds kUpdateWaitLimit{10};
constexpr std::chrono::milliseconds kUpdatePoll{50};

// The update flag, waited for within the limit.
runtime::Task<Result<UpdateGuard>> begin_update_waiting() {
  auto deadline = runtime::Clock::now() + kUpdateWaitLimit;
  for (;;) {
    auto guard = CoreManager::global().begin_update();
    if (guard.ok() || runtime::Clock::now() >= deadline) co_return guard;
    co_await runtime::sleep(kUpdatePoll);
  }
}

}  // namespace

runtime::Task<Result<bool>> CoreLifecycleManager::init() {
  if (auto blocked = port::mixed_port_fallback_error()) {
    co_return Error(fmt::format("core startup blocked after mixed proxy port fallback failure: {}", *blocked));
  }
  co_return co_await task::retry(task::RetryPolicy{kInitAttempts, std::chrono::nanoseconds(0)},
                                 [this](std::uint64_t attempt) { return init_attempt(attempt); });
}

runtime::Task<Result<bool>> CoreLifecycleManager::init_attempt(std::uint64_t attempt) {
  Status started;
  {
    auto update = co_await begin_update_waiting();
    if (update.ok()) {
      started = co_await start_core();
    } else {
      started = std::move(update).error();
    }
  }
  if (started.ok()) {
    port::announce_mixed_port_fallback();
    co_return running_mode() != RunningMode::NotRunning;
  }
  Error failure = std::move(started).error();
  if (attempt + 1 >= kInitAttempts || running_mode() != RunningMode::NotRunning) {
    port::announce_mixed_port_fallback();
    co_return task::permanent(std::move(failure));
  }
  auto moved = co_await port::resolve_mixed_port_fallback();
  if (!moved.ok()) {
    port::set_mixed_port_fallback_error(moved.error());
    co_return task::permanent(std::move(failure).context(
        fmt::format("the mixed proxy port fallback did not rescue core startup: {:#}", moved.error())));
  }
  if (!*moved) {
    port::announce_mixed_port_fallback();
    co_return task::permanent(std::move(failure));
  }
  QN_LOG_WARN(LogCategory::Core, "Retrying core startup after mixed proxy port fallback ({}/{}): {:#}", attempt + 1,
              kInitAttempts - 1, failure);
  co_return failure;
}

}  // namespace manager
